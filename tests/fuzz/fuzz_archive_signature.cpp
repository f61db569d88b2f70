// The archive's response headers as received line by line, and the signature
// read from them that the update check stores in its marker file.

#include <vector>

#include "fuzz_check.h"
#include "remote_access.h"
#include "text.h"
#include "transfer.h"

using namespace tallemor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string block = fuzzing::as_text(data, size);

  // The transfer hands over one line at a time, each with its line end; a
  // status line starts a new response.
  std::vector<http::Header> headers;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    std::string_view line = std::string_view(block).substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      headers.clear();
    } else {
      http::detail::add_header_line(headers, line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const auto& [name, value] : headers) {
    FUZZ_CHECK(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
  }

  const std::string signature = archive_signature_from_headers(headers);
  FUZZ_CHECK(signature.find('\n') == std::string::npos);
  // The marker is read back as trimmed UTF-8 text and compared with the next
  // signature: a signature that doesn't survive that would never match, and
  // every launch would download the whole archive again.
  FUZZ_CHECK(trim_whitespace(to_valid_utf8(signature)) == signature);
  return 0;
}

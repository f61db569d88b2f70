// Rewriting share links of the file-sharing service into direct downloads.

#include "fuzz_check.h"
#include "remote_access.h"
#include "text.h"

using namespace tallemor;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Addresses come from the properties file, which is UTF-8.
  const std::string url = fuzzing::as_text(data, size);
  if (!is_valid_utf8(url)) return 0;

  const std::string normalized = _normalize_dropbox_url(url);
  FUZZ_CHECK(is_valid_utf8(normalized));
  const std::string trimmed = trim_whitespace(url);
  if (normalized != trimmed) {
    // A rewritten link always goes to the service's own download host over
    // https and asks for the file itself.
    const std::string direct = "https://" + std::string(DROPBOX_DIRECT_HOST);
    FUZZ_CHECK(starts_with(normalized, direct + "/") || starts_with(normalized, direct + "?"));
    FUZZ_CHECK(normalized.find('#') == std::string::npos);
    FUZZ_CHECK(normalized.find("dl=1") != std::string::npos);
    FUZZ_CHECK(normalized.find_first_of(" \t\r\n") == std::string::npos ||
               trimmed.find_first_of(" \t\r\n") != std::string::npos);
    // Rewriting a rewritten link changes nothing.
    FUZZ_CHECK(_normalize_dropbox_url(normalized) == normalized);
  }
  return 0;
}

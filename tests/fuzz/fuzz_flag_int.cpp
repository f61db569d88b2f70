// A character row's flag word: a number or the text of an integer in any of
// the bases source code uses, reduced to its low 64 bits.

#include <charconv>

#include "character_records.h"
#include "fuzz_check.h"
#include "text.h"

using namespace tallemor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = to_valid_utf8(fuzzing::as_text(data, size));
  const std::uint64_t flags = _flag_int(nlohmann::json(text));

  // Plain decimal digits that fit in 64 bits read as exactly that number.
  const std::string trimmed = trim_whitespace(text);
  std::uint64_t expected = 0;
  const bool plain_decimal = !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string::npos &&
                             (trimmed == "0" || trimmed.front() != '0');
  if (plain_decimal) {
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), expected);
    if (error == std::errc{} && end == trimmed.data() + trimmed.size()) FUZZ_CHECK(flags == expected);
  }
  // A sign only negates.
  if (!trimmed.empty() && trimmed.front() != '-' && trimmed.front() != '+') {
    FUZZ_CHECK(_flag_int(nlohmann::json("-" + trimmed)) == std::uint64_t{0} - flags);
    FUZZ_CHECK(_flag_int(nlohmann::json("+" + trimmed)) == flags);
  }
  // The same text as a JSON number reads the same when it fits.
  if (plain_decimal && flags == expected) {
    FUZZ_CHECK(_flag_int(nlohmann::json(expected)) == flags);
  }

  const std::uint64_t normalized = _normalize_class_flags(flags);
  FUZZ_CHECK(_normalize_class_flags(normalized) == normalized);
  FUZZ_CHECK(!class_name_from_flags(nlohmann::json(text)).empty());
  return 0;
}

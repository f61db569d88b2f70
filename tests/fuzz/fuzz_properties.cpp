// The properties dialect of launcher.properties, the path expansion of its
// folder keys and the number reading of its time-outs.

#include <cstdlib>

#include "fuzz_check.h"
#include "properties.h"
#include "text.h"
#include "update_check.h"

using namespace tallemor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Variables for $NAME, ${NAME} and %NAME% to hit, and a home with a trailing
  // separator for the "~" rule.
  setenv("HOME", "/home/player/", 1);
  setenv("GAME", "/opt/game", 1);
  setenv("EMPTY", "", 1);
  setenv("SELF", "$SELF%SELF%${SELF}", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzing::as_text(data, size);
  // The file reader refuses text that is not UTF-8 before parsing it.
  if (!is_valid_utf8(text)) return 0;

  const Properties properties = parse_properties_text(text);
  for (const auto& [key, value] : properties) {
    // Every key and value comes from one line, trimmed, and stays UTF-8.
    FUZZ_CHECK(key.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(trim_whitespace(key) == key);
    FUZZ_CHECK(trim_whitespace(value) == value);
    FUZZ_CHECK(is_valid_utf8(key));
    FUZZ_CHECK(is_valid_utf8(value));

    const auto expanded = _expand_config_path(value);
    FUZZ_CHECK(expanded.has_value() == !value.empty());
    if (expanded) {
      FUZZ_CHECK(is_valid_utf8(*expanded));
    }

    const std::int64_t number = _to_int(value, -7);
    if (number != -7) FUZZ_CHECK(!value.empty());
  }
  return 0;
}

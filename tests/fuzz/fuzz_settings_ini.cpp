// The settings file's INI dialect: reading arbitrary text, and writing a
// document and reading it back, which must give exactly what was written.

#include "errors.h"
#include "fuzz_check.h"
#include "ini_file.h"
#include "text.h"

using namespace tallemor;

namespace {

bool same_document(const IniDocument& a, const IniDocument& b) {
  if (a.sections.size() != b.sections.size()) return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    if (a.sections[i].name != b.sections[i].name || a.sections[i].entries != b.sections[i].entries) return false;
  }
  return true;
}

// Reading: text the rules reject is refused with the documented errors; text
// they accept gives unique, non-empty, trimmed names.
void read_arbitrary_text(const std::string& text) {
  IniDocument document;
  try {
    document = parse_ini(text, "fuzz input");
  } catch (const IniFormatError&) {
    return;
  } catch (const InvalidUtf8Error&) {
    return;
  }
  for (const auto& section : document.sections) {
    FUZZ_CHECK(!section.name.empty());
    FUZZ_CHECK(document.find(section.name) == &section);
    for (const auto& [key, value] : section.entries) {
      FUZZ_CHECK(!key.empty());
      FUZZ_CHECK(trim_whitespace(key) == key);
      FUZZ_CHECK(trim_whitespace(value) == value);
      FUZZ_CHECK(section.find(key) == &value);
    }
  }
  // What was read and can be written reads back the same.
  std::string written;
  try {
    written = format_ini(document);
  } catch (const IniFormatError&) {
    return;
  } catch (const InvalidUtf8Error&) {
    return;
  }
  FUZZ_CHECK(same_document(parse_ini(written, "written text"), document));
}

// Writing: a document the writer accepts must read back exactly. The input
// spells the document one line each: "[" and a section name, or a key, a tab
// and the value (which may hold anything but a line feed).
void write_then_read(std::string_view spec) {
  IniDocument document;
  std::size_t start = 0;
  while (start < spec.size()) {
    std::size_t end = spec.find('\n', start);
    std::string_view line = spec.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.front() == '[') {
      document.sections.push_back(IniSection{std::string(line.substr(1)), {}});
    } else {
      if (document.sections.empty()) document.sections.push_back(IniSection{"", {}});
      std::size_t tab = line.find('\t');
      document.sections.back().entries.emplace_back(
          std::string(line.substr(0, tab)), tab == std::string_view::npos ? "" : std::string(line.substr(tab + 1)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string written;
  try {
    written = format_ini(document);
  } catch (const IniFormatError&) {
    return;  // refused before anything is written
  } catch (const InvalidUtf8Error&) {
    return;
  }
  IniDocument read_back;
  try {
    read_back = parse_ini(written, "written text");
  } catch (const Error& failure) {
    std::fprintf(stderr, "Written text does not read back: %s\n", failure.what());
    FUZZ_CHECK(!"the written text reads back");
  }
  FUZZ_CHECK(same_document(read_back, document));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzzing::as_text(data, size);
  read_arbitrary_text(text);
  write_then_read(text);
  return 0;
}

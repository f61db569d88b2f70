#pragma once
// The INI dialect of the settings file: "[name]" section headers and
// "key = value" / "key: value" entries, values kept as plain text.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"

namespace tallemor {

// Text the INI rules reject, or a document that cannot be written as INI.
// Messages name the line and the key, never a value (values may be passwords).
class IniFormatError : public Error {
 public:
  using Error::Error;
};

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // in file order

  // The value of `key` (case-sensitive), or nullptr.
  const std::string* find(std::string_view key) const;
};

struct IniDocument {
  std::vector<IniSection> sections;  // in file order

  // The section called `name` (case-sensitive), or nullptr.
  const IniSection* find(std::string_view name) const;
};

// Parses UTF-8 INI text. Throws IniFormatError, naming `source` and the line,
// for an entry before the first section, a line with neither "=" nor ":", an
// empty key or section name, a repeated section or a repeated key in a section;
// throws InvalidUtf8Error for text that is not UTF-8.
IniDocument parse_ini(std::string_view text, std::string_view source = "INI text");

// One "[name]" line per section, then "key = value" lines, then a blank line.
// Throws IniFormatError for what would not read back the same: a line break in
// any name, key or value, a key holding "=" or ":", a repeated section or key,
// a value starting or ending with white space, and the like; throws
// InvalidUtf8Error when any of them is not UTF-8.
std::string format_ini(const IniDocument& document);

// Reads and parses a file; a file that can't be read or is not UTF-8 throws.
IniDocument read_ini_file(const std::filesystem::path& file);

}  // namespace tallemor

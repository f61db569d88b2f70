/*
 * Reads settings text into sections and entries and writes them back as text. read_ini_file loads
 * the bytes and hands them to parse_ini, which checks the encoding, splits the lines and fills the
 * document in file order. format_ini goes the other way and refuses what parse_ini would reject or
 * read differently. Both detect repeats with the find methods, which return pointers into the
 * document's own vectors.
 */
#include "ini_file.h"
#include "long_path.h"

#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tallemor {

namespace {

// unique_ptr skips the deleter for a null handle, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string line_label(std::string_view source, std::size_t line_number) {
  return std::string(source) + ", line " + std::to_string(line_number);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Splits at "\r\n", "\n" and a lone "\r", the line ends a text editor may leave.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final line break adds no empty line, while one in the middle does: "a\n\nb" gives "a", ""
  // and "b". The views point into `text`, which must outlive them.
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // "\r\n" counts as one break, so a line number in a message matches what an editor shows.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace

// A linear search for the first match. Adding entries can move them and invalidate the returned
// pointer.
const std::string* IniSection::find(std::string_view key) const {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
  return it == entries.end() ? nullptr : &it->second;
}

const IniSection* IniDocument::find(std::string_view name) const {
  auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& section) { return section.name == name; });
  return it == sections.end() ? nullptr : &*it;
}

IniDocument parse_ini(std::string_view text, std::string_view source) {
  require_utf8(text, source);

  IniDocument document;
  IniSection* current = nullptr;
  std::size_t line_number = 0;
  for (std::string_view raw : split_lines(text)) {
    ++line_number;
    std::string line = trim_whitespace(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    // The line is trimmed but the name inside the brackets is not, so "[ a ]" names the section "
    // a ".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      if (name.empty()) {
        throw IniFormatError(line_label(source, line_number) + ": a section header without a name");
      }
      if (document.find(name) != nullptr) {
        throw IniFormatError(line_label(source, line_number) + ": section [" + name + "] occurs twice");
      }
      // Growing the vector may move earlier sections, so `current` is set to the new element in
      // the same step.
      current = &document.sections.emplace_back(IniSection{std::move(name), {}});
      continue;
    }
    // Messages leave the line's text out: it may hold a password.
    if (current == nullptr) {
      throw IniFormatError(line_label(source, line_number) + ": an entry before the first section header");
    }
    // The first separator splits, so "url: a=b" gives key "url" and value "a=b". An empty value is
    // accepted.
    std::size_t split = line.find_first_of("=:");
    if (split == std::string::npos) {
      throw IniFormatError(line_label(source, line_number) + ": a line in section [" + current->name +
                           "] with neither \"=\" nor \":\"");
    }
    std::string key = trim_whitespace(std::string_view(line).substr(0, split));
    std::string value = trim_whitespace(std::string_view(line).substr(split + 1));
    if (key.empty()) {
      throw IniFormatError(line_label(source, line_number) + ": an entry without a key in section [" +
                           current->name + "]");
    }
    if (current->find(key) != nullptr) {
      throw IniFormatError(line_label(source, line_number) + ": key \"" + key + "\" occurs twice in section [" +
                           current->name + "]");
    }
    current->entries.emplace_back(std::move(key), std::move(value));
  }
  return document;
}

std::string format_ini(const IniDocument& document) {
  std::string out;
  for (const auto& section : document.sections) {
    if (section.name.empty() || has_line_break(section.name)) {
      throw IniFormatError("A section name must be one non-empty line");
    }
    // The reader refuses a repeated section or key, so none may be written.
    if (document.find(section.name) != &section) {
      throw IniFormatError("Section [" + section.name + "] occurs twice");
    }
    out += '[';
    out += section.name;
    out += "]\n";
    for (const auto& [key, value] : section.entries) {
      // Rejects keys the reader would take differently: key "[a" with value "b]" would be written
      // as "[a = b]" and read as a section header.
      bool key_reads_back = !key.empty() && trim_whitespace(key) == key &&
                            key.find_first_of("=:\r\n") == std::string::npos && key.front() != '[' &&
                            key.front() != '#' && key.front() != ';';
      if (!key_reads_back) {
        throw IniFormatError("Section [" + section.name + "] has a key that can't be written as an INI key");
      }
      // find returns the first match, so a different address means an earlier entry has this key.
      // Section names are tested the same way.
      if (section.find(key) != &value) {
        throw IniFormatError("Key \"" + key + "\" occurs twice in section [" + section.name + "]");
      }
      if (has_line_break(value)) {
        throw IniFormatError("The value of \"" + key + "\" in section [" + section.name + "] holds a line break");
      }
      // The reader trims values, so white space at either end would be lost.
      if (trim_whitespace(value) != value) {
        throw IniFormatError("The value of \"" + key + "\" in section [" + section.name +
                             "] starts or ends with white space");
      }
      out += key;
      out += " = ";
      out += value;
      out += '\n';
    }
    out += '\n';
  }
  // One check over the finished text covers names, keys and values; on failure nothing is
  // returned.
  require_utf8(out, "The settings text");
  return out;
}

IniDocument read_ini_file(const std::filesystem::path& file) {
  const std::string name = path_to_utf8(file);
#ifdef _WIN32
  FileHandle handle(_wfopen(long_path(file).c_str(), L"rb"));
#else
  FileHandle handle(std::fopen(file.c_str(), "rb"));
#endif
  if (!handle) {
    throw Error("Could not open " + name + ": " + std::strerror(errno));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, handle.get());
    bytes.append(buffer, got);
    // A short read means end of file or an error, which ferror tells apart below. A file of
    // exactly 8192 bytes takes a second read of zero bytes.
    if (got < sizeof buffer) {
      break;
    }
  }
  if (std::ferror(handle.get())) {
    throw Error("Could not read " + name + ": " + std::strerror(errno));
  }
  return parse_ini(bytes, name);
}

}  // namespace tallemor

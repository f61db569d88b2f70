/*
 * Renames files out of the way and tracks them in a record under the root, one UTF-8 relative path
 * per line. set_file_aside adds the new name to the record before it renames.
 * remove_files_set_aside later deletes what the record lists and writes back only the names it
 * could not delete.
 */
#include "set_aside.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "errors.h"
#include "path_containment.h"
#include "text.h"

namespace tallemor {

namespace {

std::vector<std::string> read_record(const std::filesystem::path& root) {
  std::vector<std::string> names;
  std::ifstream in(root / SET_ASIDE_RECORD, std::ios::binary);
  // A record that can't be opened ends the loop at once, so a missing one reads as an empty list.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

void write_record(const std::filesystem::path& root, const std::vector<std::string>& names) {
  const auto record = root / SET_ASIDE_RECORD;
  if (names.empty()) {
    std::error_code ignored;
    std::filesystem::remove(record, ignored);
    return;
  }
  std::string text;
  for (const auto& name : names) text += name + "\n";
  write_file_atomically(record, text);
}

// Only names the record could have written: relative, inside the root, and
// renamed aside by us; a planted line can't make the launcher delete anything else.
bool is_own_entry(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return false;
  }
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return path_to_utf8(relative.filename()).ends_with(SET_ASIDE_SUFFIX);
}

}  // namespace

std::filesystem::path set_file_aside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::filesystem::path aside;
  // For "a.dll" this tries "a.dll" plus the suffix, then "a.dll.1" plus the suffix, and so on.
  // symlink_status doesn't follow links, so even a dangling link counts as a taken name.
  for (int attempt = 0;; ++attempt) {
    aside = file;
    aside += (attempt == 0 ? std::string() : "." + std::to_string(attempt)) + SET_ASIDE_SUFFIX;
    if (!std::filesystem::exists(std::filesystem::symlink_status(aside))) break;
  }
  auto names = read_record(root);
  names.push_back(path_to_utf8(relative_inside(root, aside)));
  try {
    write_record(root, names);
  } catch (const Error& failure) {
    // Turned into the exception type callers are promised; `file` still has its own name here.
    throw std::filesystem::filesystem_error(failure.what(), root / SET_ASIDE_RECORD,
                                            std::make_error_code(std::errc::io_error));
  }
  std::filesystem::rename(file, aside);
  return aside;
}

void restore_file_set_aside(const std::filesystem::path& set_aside, const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::rename(set_aside, file, ignored);
}

void remove_files_set_aside(const std::filesystem::path& root) {
  const auto names = read_record(root);
  if (names.empty()) return;
  std::vector<std::string> still_held;
  for (const auto& name : names) {
    const auto relative = path_from_utf8(name);
    // A refused line is not deleted and also drops out of the rewritten record.
    if (!is_own_entry(relative)) continue;
    std::error_code error;
    // Removing a file that doesn't exist sets no error, so a name whose rename never happened
    // leaves the record here.
    std::filesystem::remove(root / relative, error);
    if (error) still_held.push_back(name);
  }
  try {
    write_record(root, still_held);
  } catch (const Error&) {
    // Tried again at the next start.
  }
}

}  // namespace tallemor

/*
 * Walks the archive's entries in index order, wholly in memory, and maps each path to its content
 * or to "<dir>". Parent folders are added for every entry, so folders the archive never lists
 * still appear.
 */
#pragma once
// What an empty folder holds after unpacking an archive, read straight from
// the archive with libzip, in the form tree_listing() gives.

#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace tallemor::testing {

inline std::map<std::string, std::string> clean_extraction(const std::string& archive) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer owned by the caller: libzip reads from `archive` itself, which has to
  // outlive `zip`.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (zip == nullptr) {
    // Opening takes over the source only when it succeeds, so after a failure it is still ours to
    // free.
    if (source != nullptr) zip_source_free(source);
    throw std::runtime_error("not a readable archive");
  }
  std::map<std::string, std::string> listing;
  auto add_parents = [&](std::filesystem::path path) {
    // "a/b/c.txt" adds "a/b", then "a", and stops at the empty parent.
    for (path = path.parent_path(); !path.empty(); path = path.parent_path()) listing[path.generic_string()] = "<dir>";
  };
  for (zip_int64_t index = 0; index < zip_get_num_entries(zip, 0); ++index) {
    std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(index), 0);
    if (name.ends_with('/')) {
      // Without this, the key would keep its slash and the parent of "a/b/" would be "a/b" itself.
      name.pop_back();
      listing[name] = "<dir>";
      add_parents(name);
      continue;
    }
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat);
    std::string content(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    // A short read counts as a failure too.
    if (file == nullptr || zip_fread(file, content.data(), content.size()) != static_cast<zip_int64_t>(content.size())) {
      if (file != nullptr) zip_fclose(file);
      zip_discard(zip);
      throw std::runtime_error("could not read " + name);
    }
    zip_fclose(file);
    listing[name] = std::move(content);
    add_parents(name);
  }
  zip_discard(zip);
  return listing;
}

}  // namespace tallemor::testing

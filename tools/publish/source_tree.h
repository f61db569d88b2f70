#pragma once
// The files and folders of a release's source folder, as archive member
// names, after the checks that keep the launcher from refusing the archive.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"

// The folder can't be packed as it is; the message names the file and why.
class SourceRefused : public tallemor::Error {
 public:
  using tallemor::Error::Error;
};

struct SourceItem {
  std::string name;  // member name: UTF-8, "/" between parts, "/" at the end of a folder
  std::filesystem::path path;
  bool folder = false;
};

// Every file, and every folder without anything in it (the others come with
// their files), sorted by member name. Refuses symbolic links and other
// special files, names the launcher refuses (see name_rules.h), two names
// Windows takes for one (they differ only in letter case), and files named
// like the manifest or its signature. Throws SourceRefused.
std::vector<SourceItem> list_source_tree(const std::filesystem::path& root);

#pragma once
// Local version files and the markers that record what the last update installed.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tallemor {

// The file's content as UTF-8 (undecodable bytes replaced), trimmed. Throws
// std::filesystem::filesystem_error when it exists but can't be read.
std::string read_trimmed_text(const std::filesystem::path& file);

// Replaces the marker's content with `text`; a failure only means the next
// check downloads again, so it is ignored.
void write_marker_quietly(const std::filesystem::path& marker, const std::string& text);

// The trimmed, non-empty contents of those of `paths` that exist; throws
// like read_trimmed_text.
std::set<std::string> _read_version_candidates(const std::vector<std::filesystem::path>& paths);

}  // namespace tallemor

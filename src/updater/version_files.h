#pragma once
// Local version files and the markers that record what the last update installed.

#include <filesystem>
#include <string>

namespace tallemor {

// The file's content as UTF-8 (undecodable bytes replaced), trimmed. Throws
// std::filesystem::filesystem_error when it exists but can't be read.
std::string read_trimmed_text(const std::filesystem::path& file);

// Replaces the marker's content with `text`; a failure only means the next
// check downloads again, so it is ignored.
void write_marker_quietly(const std::filesystem::path& marker, const std::string& text);

}  // namespace tallemor

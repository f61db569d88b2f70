#pragma once
// Paths that reach past the 260 characters Windows allows a path by default:
// a game's deepest files plus ".update_tmp" pass that limit in a folder a
// few levels down (one file per platform).

#include <filesystem>

namespace tallemor {

// On Windows, `path` made absolute and normal in its extended-length form
// ("\\?\C:\...", "\\?\UNC\server\share\..."), which the system's file
// functions take up to about 32,000 characters long; elsewhere `path` itself.
std::filesystem::path long_path(const std::filesystem::path& path);

}  // namespace tallemor

namespace tallemor {

// `path` as players know it: without the "\\?\" of the extended-length form.
std::filesystem::path shown_path(const std::filesystem::path& path);

}  // namespace tallemor

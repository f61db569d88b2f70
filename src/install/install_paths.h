#pragma once
// Installation root, launch folder and the client executable.

#include <filesystem>
#include <string>
#include <utility>

namespace tallemor {

inline constexpr const char* CLIENT_EXECUTABLE_NAME = "qorvex.exe";
inline constexpr const char* CLIENT_FOLDER_NAME = "LiveServerClient";

std::filesystem::path _resolve_install_root(const std::filesystem::path& base_dir, const std::string& game_directory);

// (installation root, launch folder); reads the properties afresh.
std::pair<std::filesystem::path, std::filesystem::path> _resolve_install_paths(const std::filesystem::path& base_dir);

// The client executable; may name a file that doesn't exist.
std::filesystem::path _resolve_qorvex_path(const std::filesystem::path& base_dir);

}  // namespace tallemor

/*
 * Works out where the game is installed, which folder it is launched from and which executable to
 * start. The properties file comes first: "gameDirectory" sets the root and "launchCommand" the
 * launch folder; without them both are derived from base_dir. The executable is then searched for
 * in the launch folder and in base_dir.
 */
#include "install_paths.h"

#include "properties.h"
#include "text.h"

#include <system_error>

namespace tallemor {

namespace {

namespace fs = std::filesystem;

// "a/b/" names the same folder as "a/b"; drop the separator so the last name
// and the parent are those of the folder itself.
fs::path without_trailing_separator(const fs::path& path) {
  // "a/b/" has no filename and becomes "a/b"; a bare root such as "/" has no relative part and is
  // kept.
  if (!path.has_filename() && path.has_relative_path()) {
    return path.parent_path();
  }
  return path;
}

bool is_folder(const fs::path& path) {
  // The error_code overload reports a failed check as false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A dot after the name's first character with at least one character after it.
bool has_file_extension(const fs::path& path) {
  std::string name = path_to_utf8(path.filename());
  if (name.size() < 3) {
    return false;
  }
  // In "qorvex.exe" the dot is at 6, below 9, so it counts. "foo." gives 3 < 3, and a name without
  // a dot gives npos; both are false.
  return name.find('.', 1) < name.size() - 1;
}

std::string property_or_empty(const Properties& properties, std::string_view key) {
  auto it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

}  // namespace

fs::path _resolve_install_root(const fs::path& base_dir, const std::string& game_directory) {
  if (!game_directory.empty()) {
    return path_from_utf8(_expand_config_path(game_directory).value_or(game_directory));
  }
  fs::path base = without_trailing_separator(base_dir);
  // A launcher inside the client folder has its root one level up, whatever the letter case:
  // "Games/liveserverclient/" gives "Games".
  if (ascii_lower(path_to_utf8(base.filename())) == ascii_lower(CLIENT_FOLDER_NAME)) {
    return base.parent_path();
  }
  return base_dir;
}

std::pair<fs::path, fs::path> _resolve_install_paths(const fs::path& base_dir) {
  Properties properties = _load_launcher_properties(base_dir);
  std::string launch_command =
      _expand_config_path(property_or_empty(properties, "launchCommand")).value_or(std::string());
  fs::path root = _resolve_install_root(base_dir, property_or_empty(properties, "gameDirectory"));

  fs::path launch_folder;
  if (!launch_command.empty()) {
    fs::path command = without_trailing_separator(path_from_utf8(launch_command));
    if (has_file_extension(command)) {
      // A bare file name lives in the current folder.
      launch_folder = command.has_parent_path() ? command.parent_path() : fs::path(".");
    } else {
      launch_folder = command;
    }
  } else {
    fs::path client_folder = root / CLIENT_FOLDER_NAME;
    launch_folder = is_folder(client_folder) ? client_folder : root;
  }

  // A launch folder that doesn't exist gives way to base_dir, but only if that exists; otherwise
  // the missing path is returned.
  if (!path_exists(launch_folder) && path_exists(base_dir)) {
    launch_folder = base_dir;
  }
  return {root, launch_folder};
}

fs::path _resolve_qorvex_path(const fs::path& base_dir) {
  fs::path launch_folder = _resolve_install_paths(base_dir).second;
  fs::path first = launch_folder / CLIENT_EXECUTABLE_NAME;
  if (path_exists(first)) {
    return first;
  }
  fs::path second = base_dir / CLIENT_EXECUTABLE_NAME;
  if (path_exists(second)) {
    return second;
  }
  return first;
}

}  // namespace tallemor

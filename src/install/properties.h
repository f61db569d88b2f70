#pragma once
// The installation's properties file "launcher.properties" (read only).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tallemor {

using Properties = std::map<std::string, std::string, std::less<>>;

// base_dir / "launcher.properties", else the same name in base_dir's parent,
// else the player's own file (user_properties_path); nothing when none exists.
std::optional<std::filesystem::path> _updater_config_path(const std::filesystem::path& base_dir);

// Where a launcher installed with the system's packages (outside any game
// folder) finds its installation's properties: on Linux
// "$XDG_CONFIG_HOME/tallemor-launcher/launcher.properties", by default under
// "~/.config"; nothing on Windows, where the launcher lives in the game folder
// (one file per platform).
std::optional<std::filesystem::path> user_properties_path();

// The properties of the installation; an empty map when there is no file or it
// can't be read. A file that is not UTF-8 throws InvalidUtf8Error.
Properties _load_launcher_properties(const std::filesystem::path& base_dir);

// Parses one file. Throws std::filesystem::filesystem_error when it can't be
// read and InvalidUtf8Error when it is not UTF-8.
Properties _parse_launcher_properties(const std::filesystem::path& path);

// Parses the text of a properties file (already known to be UTF-8).
Properties parse_properties_text(const std::string& text);

// $NAME, ${NAME} and %NAME% replaced by the environment, then a leading "~"
// by the home directory; nothing for an empty text.
std::optional<std::string> _expand_config_path(const std::string& raw_path);

}  // namespace tallemor

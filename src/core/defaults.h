#pragma once
// Built-in defaults shared by every subsystem.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tallemor {

// Host values are build settings (CMake cache variables).
extern const std::string_view DEFAULT_SERVER_HOST;
extern const std::string_view WEBSITE_HOST;

inline constexpr std::string_view DEFAULT_SERVER_PORT = "52000";
inline constexpr std::string_view DEFAULT_PROTOCOL_VERSION = "35";
inline constexpr std::int64_t DEFAULT_CONNECT_TIMEOUT_MS = 30000;
inline constexpr std::int64_t DEFAULT_READ_TIMEOUT_MS = 90000;
inline constexpr std::int64_t DEFAULT_API_TIMEOUT_MS = 15000;

extern const std::string_view DEFAULT_ACCOUNT_API_URL;
extern const std::string_view DEFAULT_ONLINE_URL;
extern const std::string_view DEFAULT_ACCOUNT_MANAGEMENT_URL;
extern const std::string_view DEFAULT_CLANS_URL;

inline constexpr std::string_view UPDATER_CONFIG_FILE = "launcher.properties";
inline constexpr std::string_view UPDATER_VERSION_MARKER = ".launcher_remote_version.txt";
inline constexpr std::string_view UPDATER_ARCHIVE_MARKER = ".launcher_remote_archive.txt";
inline constexpr std::string_view LAUNCHER_ERROR_LOG = "launcher_error.log";
inline constexpr std::string_view CONFIG_FILE_NAME = ".tallemor_launcher.ini";
inline constexpr int MIN_PASSWORD_LENGTH = 6;

inline constexpr std::string_view USER_AGENT = "TallemorLauncher/1.0";

// The user's home directory joined with ".tallemor_launcher.ini"; read from the
// environment at each call so a changed HOME takes effect.
std::filesystem::path CONFIG_PATH();

// BASE_DIR / "res" / "launcher.ico".
std::filesystem::path ICON_PATH();

// The user's home directory: HOME, else the account database (USERPROFILE on
// Windows).
std::filesystem::path home_directory();

}  // namespace tallemor

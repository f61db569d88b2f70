/*
 * Defines the constants the header declares as extern from the build settings, so users of the
 * header need not include those, and builds two paths anew on each call.
 */
#include "defaults.h"

#include "base_dir.h"
#include "build_settings.h"

namespace tallemor {

const std::string_view DEFAULT_SERVER_HOST = build_settings::DEFAULT_SERVER_HOST;
const std::string_view WEBSITE_HOST = build_settings::WEBSITE_HOST;
const std::string_view DEFAULT_ACCOUNT_API_URL = build_settings::ACCOUNT_API_URL;
const std::string_view DEFAULT_ONLINE_URL = build_settings::ONLINE_URL;
const std::string_view DEFAULT_ACCOUNT_MANAGEMENT_URL = build_settings::ACCOUNT_MANAGEMENT_URL;
const std::string_view DEFAULT_CLANS_URL = build_settings::CLANS_URL;

std::filesystem::path CONFIG_PATH() { return home_directory() / CONFIG_FILE_NAME; }

std::filesystem::path ICON_PATH() { return BASE_DIR() / "res" / "launcher.ico"; }

}  // namespace tallemor

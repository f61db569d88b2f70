#pragma once
// The per-user settings file (INI) and the saved passwords.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "options.h"

namespace tallemor {

class CredentialStore;

struct SettingsRecord {
  std::vector<std::string> recent;  // account emails, newest first
  std::string recent_email;
  std::int64_t option_mask = 0;
  OptionStates option_states;
  std::string resolution;
  bool windowed = true;
  std::string server_host;
  std::string server_port;
  std::string protocol;
  // Updates' download limit in kilobytes per second (see download_limit.h); 0: none.
  std::uint32_t download_limit = 0;
  std::map<std::string, std::string> saved_passwords;  // account email -> password
};

// Empty recent list, "" email, mask 0, all options off, "800x600", windowed,
// the default server host, port and protocol, no download limit, no saved passwords.
SettingsRecord default_settings_record();

// Reads CONFIG_PATH() and the process credential store; never fails (a
// failure is logged and gives the default record).
SettingsRecord load_config();
SettingsRecord load_config(const std::filesystem::path& config_path, CredentialStore& store);
// Same, recording failures in `error_log` instead of the launcher's error log.
SettingsRecord load_config(const std::filesystem::path& config_path, CredentialStore& store,
                           const std::filesystem::path& error_log);

// Writes the whole file atomically and brings the store in line with
// `saved_passwords`. Failures to write the file go to the caller; a store that
// can't be reached is logged and the file is still written. The download
// limit is in kilobytes per second, as in SettingsRecord.
void save_config(const std::vector<std::string>& names, const std::string& email, std::int64_t option_mask,
                 const std::string& resolution, bool windowed, const std::string& server_host,
                 const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit = 0);
void save_config(const std::filesystem::path& config_path, CredentialStore& store, const std::vector<std::string>& names,
                 const std::string& email, std::int64_t option_mask, const std::string& resolution, bool windowed,
                 const std::string& server_host, const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit = 0);
// Same, recording a store failure in `error_log` instead of the launcher's error log.
void save_config(const std::filesystem::path& config_path, CredentialStore& store,
                 const std::filesystem::path& error_log, const std::vector<std::string>& names,
                 const std::string& email, std::int64_t option_mask, const std::string& resolution, bool windowed,
                 const std::string& server_host, const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit = 0);

}  // namespace tallemor

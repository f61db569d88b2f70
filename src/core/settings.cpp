#include "settings.h"

#include "atomic_file.h"
#include "base_dir.h"
#include "clean_name.h"
#include "credential_store.h"
#include "defaults.h"
#include "download_limit.h"
#include "error_log.h"
#include "ini_file.h"
#include "text.h"

#include <array>
#include <mutex>
#include <set>
#include <string_view>

namespace tallemor {

namespace {

std::string value_or(const IniSection* section, std::string_view key, std::string_view fallback) {
  const std::string* value = section != nullptr ? section->find(key) : nullptr;
  return value != nullptr ? *value : std::string(fallback);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer as the settings file has always been read: optional sign,
// digits with single underscores between them, any size; the low 64 bits are
// kept, which holds every option bit.
std::int64_t parse_integer(std::string_view text, std::string_view what) {
  std::string digits = trim_whitespace(text);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < digits.size() && (digits[pos] == '+' || digits[pos] == '-')) {
    negative = digits[pos] == '-';
    ++pos;
  }
  bool valid = pos < digits.size();
  std::uint64_t value = 0;
  for (std::size_t i = pos; valid && i < digits.size(); ++i) {
    char c = digits[i];
    if (is_digit(c)) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      valid = c == '_' && i > pos && is_digit(digits[i - 1]) && i + 1 < digits.size() && is_digit(digits[i + 1]);
    }
  }
  if (!valid) {
    throw Error(std::string(what) + " \"" + std::string(text) + "\" is not an integer");
  }
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

bool parse_boolean(std::string_view text, std::string_view what) {
  static constexpr std::array<std::string_view, 4> on_words{"1", "yes", "true", "on"};
  static constexpr std::array<std::string_view, 4> off_words{"0", "no", "false", "off"};
  std::string word = ascii_lower(text);
  for (auto on : on_words) {
    if (word == on) return true;
  }
  for (auto off : off_words) {
    if (word == off) return false;
  }
  throw Error(std::string(what) + " \"" + std::string(text) + "\" is not a boolean word");
}

std::vector<std::string> split_recent(std::string_view joined) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = joined.find(';', start);
    std::string name = clean_name(joined.substr(start, end == std::string_view::npos ? end : end - start));
    if (!name.empty()) {
      names.push_back(std::move(name));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

// Everything that comes from the file; throws on any fault.
SettingsRecord read_settings_file(const std::filesystem::path& config_path) {
  SettingsRecord record = default_settings_record();
  if (!std::filesystem::exists(config_path)) {
    return record;
  }
  IniDocument document = read_ini_file(config_path);
  const IniSection* recent = document.find("recent");
  const IniSection* options = document.find("options");

  record.recent = split_recent(value_or(recent, "characters", ""));
  record.recent_email = clean_name(value_or(recent, "email", ""));
  if (const std::string* mask = options != nullptr ? options->find("mask") : nullptr) {
    record.option_mask = parse_integer(*mask, "The option mask");
  }
  record.resolution = checked_resolution(value_or(options, "resolution", DEFAULT_RESOLUTION));
  if (const std::string* windowed = options != nullptr ? options->find("windowed") : nullptr) {
    record.windowed = parse_boolean(*windowed, "The windowed setting");
  }
  if (const std::string* limit = options != nullptr ? options->find("download_limit") : nullptr) {
    const auto parsed = parse_download_limit(*limit);
    if (!parsed) throw Error("The download limit \"" + *limit + "\" is not a number of MB/s");
    record.download_limit = *parsed;
  }
  record.option_states = option_states_from_mask(record.option_mask);
  // The server fields are written for the record but always start from the
  // built-in defaults; the protocol is read back as written.
  record.protocol = value_or(options, "protocol", DEFAULT_PROTOCOL_VERSION);

  // Passwords an earlier version kept in the file; they move to the
  // credential store at the next save.
  if (const IniSection* passwords = document.find("passwords")) {
    for (const auto& [key, password] : passwords->entries) {
      std::string account = clean_name(key);
      if (!account.empty() && !password.empty()) {
        record.saved_passwords[account] = password;
      }
    }
  }
  return record;
}

// Stores whose entries could not be read at the last load. Their entries never
// reached the saved-password map, so a save must not take their absence from
// the map as the player's wish to forget them.
std::mutex unread_stores_mutex;
std::set<const CredentialStore*> unread_stores;

void remember_store_read(const CredentialStore& store, bool succeeded) {
  std::lock_guard lock(unread_stores_mutex);
  if (succeeded) {
    unread_stores.erase(&store);
  } else {
    unread_stores.insert(&store);
  }
}

bool store_was_unread(const CredentialStore& store) {
  std::lock_guard lock(unread_stores_mutex);
  return unread_stores.contains(&store);
}

// Makes the store hold exactly the usable entries of `saved_passwords`. A
// store that fails is recorded once in the log; the settings file is already
// written by then.
void sync_credential_store(CredentialStore& store, const std::map<std::string, std::string>& saved_passwords,
                           const std::filesystem::path& error_log) noexcept {
  try {
    std::map<std::string, std::string> wanted;
    for (const auto& [account, password] : saved_passwords) {
      std::string cleaned = clean_name(account);
      if (!cleaned.empty() && !password.empty()) {
        wanted[cleaned] = password;
      }
    }
    std::map<std::string, std::string> stored = store.read_all();
    for (const auto& [account, password] : wanted) {
      auto it = stored.find(account);
      if (it == stored.end() || it->second != password) {
        store.write(account, password);
      }
    }
    const bool keep_unknown = store_was_unread(store);
    for (const auto& entry : stored) {
      if (!keep_unknown && !wanted.contains(entry.first)) {
        store.remove(entry.first);
      }
    }
  } catch (...) {
    _append_error_log_to(error_log, current_failure_report());
  }
}

// A settings file kept behind a symbolic link is rewritten where the link
// points, so the link survives the replacement.
std::filesystem::path replacement_target(const std::filesystem::path& config_path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(config_path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(config_path, ec);
    if (!ec) {
      return resolved;
    }
  }
  return config_path;
}

std::string join_first_five(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
    if (i > 0) joined += ';';
    joined += names[i];
  }
  return joined;
}

}  // namespace

SettingsRecord default_settings_record() {
  SettingsRecord record;
  record.option_mask = 0;
  record.option_states = option_states_from_mask(0);
  record.resolution = std::string(DEFAULT_RESOLUTION);
  record.windowed = true;
  record.server_host = std::string(DEFAULT_SERVER_HOST);
  record.server_port = std::string(DEFAULT_SERVER_PORT);
  record.protocol = std::string(DEFAULT_PROTOCOL_VERSION);
  return record;
}

SettingsRecord load_config(const std::filesystem::path& config_path, CredentialStore& store,
                           const std::filesystem::path& error_log) {
  try {
    SettingsRecord record;
    try {
      record = read_settings_file(config_path);
    } catch (...) {
      // One bad value resets every setting for this run.
      _append_error_log_to(error_log, current_failure_report());
      record = default_settings_record();
    }
    // The saved passwords live outside the file, so a damaged file does not
    // cost them; an unreachable store costs them for this run, not the launch.
    try {
      for (auto& [account, password] : store.read_all()) {
        record.saved_passwords.emplace(account, password);  // a file entry wins
      }
      remember_store_read(store, true);
    } catch (...) {
      remember_store_read(store, false);
      _append_error_log_to(error_log, current_failure_report());
    }
    return record;
  } catch (...) {
    _append_error_log_to(error_log, current_failure_report());
    return default_settings_record();
  }
}

SettingsRecord load_config(const std::filesystem::path& config_path, CredentialStore& store) {
  return load_config(config_path, store, BASE_DIR() / LAUNCHER_ERROR_LOG);
}

SettingsRecord load_config() {
  try {
    return load_config(CONFIG_PATH(), default_credential_store(), BASE_DIR() / LAUNCHER_ERROR_LOG);
  } catch (...) {
    _append_error_log(current_failure_report());
    return default_settings_record();
  }
}

void save_config(const std::filesystem::path& config_path, CredentialStore& store,
                 const std::filesystem::path& error_log, const std::vector<std::string>& names,
                 const std::string& email, std::int64_t option_mask, const std::string& resolution, bool windowed,
                 const std::string& server_host, const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit) {
  // Values are written as the reader will see them: it trims white space off
  // both ends, and the writer refuses what would not read back the same.
  IniDocument document;
  document.sections.push_back(
      {"recent", {{"characters", trim_whitespace(join_first_five(names))}, {"email", trim_whitespace(email)}}});
  document.sections.push_back({"options",
                               {{"mask", std::to_string(option_mask)},
                                {"resolution", trim_whitespace(resolution)},
                                {"server_host", trim_whitespace(server_host)},
                                {"server_port", trim_whitespace(server_port)},
                                {"protocol", trim_whitespace(protocol)},
                                {"windowed", windowed ? "True" : "False"},
                                {"download_limit", download_limit_text(download_limit)}}});
  // Passwords live in the credential store only; the section stays for
  // earlier versions of the file.
  document.sections.push_back({"passwords", {}});

  // The file first: a store that fails afterwards can't cost the settings.
  write_file_atomically(replacement_target(config_path), format_ini(document));
  sync_credential_store(store, saved_passwords, error_log);
}

void save_config(const std::filesystem::path& config_path, CredentialStore& store,
                 const std::vector<std::string>& names, const std::string& email, std::int64_t option_mask,
                 const std::string& resolution, bool windowed, const std::string& server_host,
                 const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit) {
  save_config(config_path, store, BASE_DIR() / LAUNCHER_ERROR_LOG, names, email, option_mask, resolution, windowed,
              server_host, server_port, protocol, saved_passwords, download_limit);
}

void save_config(const std::vector<std::string>& names, const std::string& email, std::int64_t option_mask,
                 const std::string& resolution, bool windowed, const std::string& server_host,
                 const std::string& server_port, const std::string& protocol,
                 const std::map<std::string, std::string>& saved_passwords, std::uint32_t download_limit) {
  save_config(CONFIG_PATH(), default_credential_store(), BASE_DIR() / LAUNCHER_ERROR_LOG, names, email, option_mask,
              resolution, windowed, server_host, server_port, protocol, saved_passwords, download_limit);
}

}  // namespace tallemor

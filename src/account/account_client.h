#pragma once
// The JSON client of the game's web account service.
// Failures: AccountServiceError (refusals, unreadable replies) and
// ConnectionFailure (service unreachable), both from errors.h.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "character_records.h"

namespace tallemor {

struct ApiConfig {
  std::string url;  // the login endpoint
  std::int64_t timeout_ms = 0;
};

ApiConfig _launcher_api_config(const std::filesystem::path& base_dir);

// Request payload: members in the order they are written.
using PayloadValue = std::variant<std::string, std::int64_t>;
using Payload = std::vector<std::pair<std::string, PayloadValue>>;

// The exact request body: ", " and ": " separators, non-ASCII as \u escapes.
std::string serialize_payload(const Payload& payload);

// Sends one request; returns the parsed reply.
nlohmann::json _post_api(const std::filesystem::path& base_dir, const std::string& path, const Payload& payload);

// (account id, characters); (null, {}) when the reply's ok is falsy.
std::pair<nlohmann::json, std::vector<CharacterRecord>> fetch_account_characters(const std::filesystem::path& base_dir,
                                                                                  const std::string& email,
                                                                                  const std::string& password);
nlohmann::json create_account_character(const std::filesystem::path& base_dir, const std::string& email,
                                        const std::string& password, const std::string& name,
                                        const std::string& class_name, const std::string& gender);
nlohmann::json delete_account_character(const std::filesystem::path& base_dir, const std::string& email,
                                        const std::string& password, std::int64_t character_id);
nlohmann::json change_account_password(const std::filesystem::path& base_dir, const std::string& email,
                                       const std::string& password, const std::string& new_password);
nlohmann::json change_account_email(const std::filesystem::path& base_dir, const std::string& email,
                                    const std::string& password, const std::string& new_email);
nlohmann::json request_account_password_reset(const std::filesystem::path& base_dir, const std::string& email);

// Players online from the website's public page.
std::int64_t fetch_online_player_count(double timeout_sec = 8.0);

// The same read from the page at `url` (a mirror or a local site).
std::int64_t fetch_online_player_count_from(const std::string& url, double timeout_sec = 8.0);

}  // namespace tallemor

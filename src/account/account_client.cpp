#include "account_client.h"

#include <algorithm>
#include <chrono>

#include "errors.h"
#include "http_client.h"
#include "reply_json.h"
#include "text.h"

namespace tallemor {

namespace {

// However short the configured time-out, the service gets this long.
constexpr std::int64_t MIN_API_TIMEOUT_MS = 5000;
// A reply larger than this is no account reply (a character list is a few
// kilobytes); it is refused rather than held in memory.
constexpr std::size_t MAX_API_REPLY = 1 << 20;

// The other endpoints sit beside the login endpoint: everything up to the
// last "/" of its address, then the operation's path.
std::string endpoint_url(const std::string& login_url, const std::string& path) {
  const auto slash = login_url.rfind('/');
  const std::string base = slash == std::string::npos ? login_url : login_url.substr(0, slash);
  const auto start = path.find_first_not_of('/');
  return base + "/" + (start == std::string::npos ? std::string() : path.substr(start));
}

std::string failure_text(const nlohmann::json& reply, long status) {
  if (reply.is_object()) {
    for (const char* member : {"message", "error"}) {
      auto found = reply.find(member);
      if (found != reply.end() && json_truthy(*found)) return display_text(*found);
    }
  }
  return "API request failed: HTTP " + std::to_string(status);
}

}  // namespace

nlohmann::json _post_api(const std::filesystem::path& base_dir, const std::string& path, const Payload& payload) {
  const ApiConfig config = _launcher_api_config(base_dir);

  http::Request request;
  request.method = "POST";
  request.url = endpoint_url(config.url, path);
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", "TallemorLauncher/1.0"}};
  request.body = serialize_payload(payload);
  request.timeout = std::chrono::milliseconds(std::max(config.timeout_ms, MIN_API_TIMEOUT_MS));
  // The time-out also bounds the whole exchange, so a trickling server can't hold sign-in.
  request.deadline = request.timeout;
  request.max_body = MAX_API_REPLY;

  http::Response response;
  try {
    response = http::perform(request);
  } catch (const ConnectionFailure&) {
    throw;  // passes through as it is: callers tell it apart
  } catch (const Error& error) {
    // The service was reached but the exchange went wrong (a redirect loop,
    // an address libcurl can't use): a fault of the service's side.
    throw AccountServiceError(error.what());
  }
  const std::optional<nlohmann::json> reply = parse_reply_json(to_valid_utf8(response.body));

  if (response.status < 200 || response.status >= 300) {
    throw AccountServiceError(failure_text(reply.value_or(nullptr), response.status));
  }
  if (!reply) {
    throw AccountServiceError("API returned invalid JSON.");
  }
  // Every caller reads members of an object; anything else is as unusable as
  // a reply that is not JSON at all.
  if (!reply->is_object()) {
    throw AccountServiceError("API returned an unexpected reply.");
  }
  return *reply;
}

std::pair<nlohmann::json, std::vector<CharacterRecord>> fetch_account_characters(const std::filesystem::path& base_dir,
                                                                                  const std::string& email,
                                                                                  const std::string& password) {
  const nlohmann::json reply = _post_api(base_dir, "login", {{"email", email}, {"password", password}});
  if (!json_truthy(reply.value("ok", nlohmann::json(nullptr)))) {
    return {nullptr, {}};
  }
  return {reply.value("account_id", nlohmann::json(nullptr)),
          normalize_character_records(reply.value("characters", nlohmann::json(nullptr)))};
}

nlohmann::json create_account_character(const std::filesystem::path& base_dir, const std::string& email,
                                        const std::string& password, const std::string& name,
                                        const std::string& class_name, const std::string& gender) {
  return _post_api(base_dir, "create-character",
                   {{"email", email}, {"password", password}, {"name", name}, {"class", class_name}, {"gender", gender}});
}

nlohmann::json delete_account_character(const std::filesystem::path& base_dir, const std::string& email,
                                        const std::string& password, std::int64_t character_id) {
  return _post_api(base_dir, "delete-character",
                   {{"email", email}, {"password", password}, {"character_id", character_id}});
}

nlohmann::json change_account_password(const std::filesystem::path& base_dir, const std::string& email,
                                       const std::string& password, const std::string& new_password) {
  return _post_api(base_dir, "change-password",
                   {{"email", email}, {"password", password}, {"new_password", new_password}});
}

nlohmann::json change_account_email(const std::filesystem::path& base_dir, const std::string& email,
                                    const std::string& password, const std::string& new_email) {
  return _post_api(base_dir, "change-email", {{"email", email}, {"password", password}, {"new_email", new_email}});
}

nlohmann::json request_account_password_reset(const std::filesystem::path& base_dir, const std::string& email) {
  return _post_api(base_dir, "request-password-reset", {{"email", email}});
}

}  // namespace tallemor

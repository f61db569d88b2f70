#pragma once
// Reading the account service's replies in the windows.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallemor {

// The member `key` of a reply; null when absent or when the reply is not an object.
const nlohmann::json& reply_member(const nlohmann::json& reply, std::string_view key);

// Whether the reply's `ok` member is truthy.
bool reply_ok(const nlohmann::json& reply);

// The reply's `message` when truthy, else its `error` when truthy, else `fallback`.
std::string reply_failure_text(const nlohmann::json& reply, const std::string& fallback);

}  // namespace tallemor

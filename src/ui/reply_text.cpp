/*
 * Reads replies without trusting their shape: a reply that isn't an object, or lacks a key, reads
 * as null.
 */
#include "reply_text.h"

#include "character_records.h"

namespace tallemor {

const nlohmann::json& reply_member(const nlohmann::json& reply, std::string_view key) {
  // Static, so the returned reference stays valid; a found member lives only as long as `reply`.
  static const nlohmann::json null_value;
  if (!reply.is_object()) {
    return null_value;
  }
  auto found = reply.find(key);
  return found == reply.end() ? null_value : *found;
}

bool reply_ok(const nlohmann::json& reply) { return json_truthy(reply_member(reply, "ok")); }

std::string reply_failure_text(const nlohmann::json& reply, const std::string& fallback) {
  for (const char* key : {"message", "error"}) {
    const auto& value = reply_member(reply, key);
    if (json_truthy(value)) {
      return display_text(value);
    }
  }
  return fallback;
}

}  // namespace tallemor

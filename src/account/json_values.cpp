/*
 * Gives received JSON values a readable text form and a truth value, each by a switch on the
 * value's type. Lists and mappings are written out recursively: display_text hands each member to
 * nested_text, which quotes strings and sends everything else back to display_text.
 */
#include "character_records.h"

namespace tallemor {

namespace {

// Text as it appears inside a shown list or mapping: single-quoted.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Escaping both characters keeps the closing quote unambiguous: it's becomes 'it\'s'.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string nested_text(const nlohmann::json& value) {
  return value.is_string() ? quoted(value.get_ref<const std::string&>()) : display_text(value);
}

}  // namespace

// A string at the top level comes back bare, while one inside a container is quoted: the list
// ["a", null, 5] reads as ['a', None, 5].
std::string display_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "None";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    // Kept apart from the signed case so that numbers above the signed 64-bit maximum don't turn
    // negative.
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return value.dump();
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        out += nested_text(value[i]);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "{";
      bool first = true;
      // Members come out sorted by key, since nlohmann::json doesn't keep the order in which they
      // were received.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += quoted(key) + ": " + nested_text(member);
      }
      return out + "}";
    }
    case nlohmann::json::value_t::binary:
      return value.dump();
  }
  return value.dump();
}

// Only emptiness counts for text and containers, not what they hold: "0", "false" and [0] are all
// truthy, though the number 0 and the boolean false are not.
bool json_truthy(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float:
      return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      return !value.empty();
    case nlohmann::json::value_t::binary:
      return !value.get_binary().empty();
  }
  return false;
}

}  // namespace tallemor

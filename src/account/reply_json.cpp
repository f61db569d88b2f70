/*
 * Builds a JSON tree from reply text out of the SAX events that nlohmann's parser sends to a
 * builder. Scalars go through add and containers through open, and both hand the value to place,
 * which attaches it to the innermost open container or makes it the root. A failed parse discards
 * the partial tree.
 */
#include "reply_json.h"

#include <vector>

namespace tallemor {

namespace {

using json = nlohmann::json;

bool is_integer_literal(const std::string& raw) {
  std::size_t pos = raw.size() > 0 && raw[0] == '-' ? 1 : 0;
  // Covers both an empty text and a lone minus sign.
  if (pos == raw.size()) return false;
  for (; pos < raw.size(); ++pos) {
    if (raw[pos] < '0' || raw[pos] > '9') return false;
  }
  return true;
}

// Builds the document from nlohmann's SAX events; differs from the default
// builder only in how it keeps oversized whole numbers.
class ReplyBuilder {
 public:
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  // The parser reports a whole number beyond 64 bits as a float, with its source text in raw. So
  // 18446744073709551616 is kept as a string, while 1.5 or 1e3 fails the digit check and stays a
  // double.
  bool number_float(json::number_float_t value, const std::string& raw) {
    return is_integer_literal(raw) ? add(raw) : add(value);
  }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  json take() { return std::move(root_); }

 private:
  // The returned pointer stays valid while its container is open: the parent gets no further
  // element until the child is closed and popped.
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    json& slot = container[key_];  // a repeated key keeps its last value
    slot = std::move(value);
    return &slot;
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;  // containers being filled, innermost last
  // A nested object may overwrite this, since place has used the outer name by then.
  std::string key_;
};

}  // namespace

std::optional<nlohmann::json> parse_reply_json(std::string_view text) {
  ReplyBuilder builder;
  // The final true makes trailing text after the JSON value an error.
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  if (!parsed) return std::nullopt;
  return builder.take();
}

}  // namespace tallemor

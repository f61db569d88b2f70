#include "client_command.h"

#include "defaults.h"
#include "errors.h"
#include "text.h"

#include <optional>
#include <string_view>
#include <system_error>

namespace tallemor {

namespace {

// A decimal integer with optional sign and surrounding white space, written
// back in canonical form ("0052000" -> "52000"); nothing when it isn't one.
// Kept as text so no length of digits can overflow.
std::optional<std::string> canonical_decimal(std::string_view raw) {
  std::string text = trim_whitespace(raw);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) {
    return std::string("0");
  }
  std::string value(negative ? "-" : "");
  value += digits.substr(first);
  return value;
}

std::string decimal_or(std::string_view raw, std::string_view fallback) {
  if (auto value = canonical_decimal(raw)) {
    return *value;
  }
  return std::string(fallback);
}

}  // namespace

std::vector<std::string> build_client_arguments(const LaunchRequest& request) {
  std::vector<std::string> arguments{
      path_to_utf8(request.client_path),
      "-u", request.character_name,
      "-p", request.password,
      "-d", request.server_host,
      "-t", decimal_or(request.server_port, DEFAULT_SERVER_PORT),
      "-v", decimal_or(request.protocol, DEFAULT_PROTOCOL_VERSION),
      "-m", "4",
      "-o", std::to_string(request.option_mask),
  };
  if (request.windowed) {
    std::size_t x = request.resolution.find('x');
    if (x == std::string::npos) {
      throw ClientStartError("The screen resolution \"" + request.resolution + "\" is not of the form WIDTHxHEIGHT.");
    }
    arguments.insert(arguments.end(), {"-w", request.resolution.substr(0, x), "-h", request.resolution.substr(x + 1)});
  } else {
    arguments.insert(arguments.end(), {"-r", request.resolution});
  }
  return arguments;
}

void start_client(const LaunchRequest& request) {
  std::vector<std::string> arguments = build_client_arguments(request);
  // The child changes into the client's folder before it starts the program,
  // so a relative path would be looked up from the wrong place.
  std::error_code ec;
  std::filesystem::path program = std::filesystem::absolute(request.client_path, ec);
  if (ec) {
    program = request.client_path;
  }
  arguments.front() = path_to_utf8(program);
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) {
      throw ClientStartError("Cannot start \"" + arguments.front() +
                             "\": an argument holds a NUL character, which no command line can carry.");
    }
  }
  launch_client_process(std::move(arguments), program.parent_path(), request.runner);
}

}  // namespace tallemor

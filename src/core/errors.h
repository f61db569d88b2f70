#pragma once
// Failures that cross subsystem boundaries: exceptions carrying a message.

#include <stdexcept>
#include <string>
#include <vector>

namespace tallemor {

// Base of the launcher's own failures; keeps the call stack of the throw site
// so the error log can show where it came from.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  const std::vector<std::string>& stack_trace() const noexcept { return trace_; }

 private:
  std::vector<std::string> trace_;
};

// The remote side could not be reached: name lookup, refused connection, TLS
// failure or time-out.
class ConnectionFailure : public Error {
 public:
  using Error::Error;
};

// The server answered with a final status outside 2xx.
class HttpStatusError : public Error {
 public:
  HttpStatusError(long status, std::string body, const std::string& message)
      : Error(message), status_(status), body_(std::move(body)) {}
  long status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }

 private:
  long status_;
  std::string body_;
};

// The player stopped the operation (an update's Skip). Not an Error: nothing
// went wrong, and handlers of failures must let it pass.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("Stopped by the player") {}
};

// A refusal or an unreadable reply of the web account service.
class AccountServiceError : public Error {
 public:
  using Error::Error;
};

// Text that should be UTF-8 is not.
class InvalidUtf8Error : public Error {
 public:
  using Error::Error;
};

// The game client could not be started.
class ClientStartError : public Error {
 public:
  using Error::Error;
};

// The client is a Windows program and no runner for it was found. Names the
// runner that was looked for.
class WineNeededError : public ClientStartError {
 public:
  WineNeededError(const std::string& message, std::string runner, bool runner_was_configured)
      : ClientStartError(message), runner_(std::move(runner)), configured_(runner_was_configured) {}
  const std::string& runner() const noexcept { return runner_; }
  // Whether the installation named the runner (wineCommand) or "wine" was assumed.
  bool runner_was_configured() const noexcept { return configured_; }

 private:
  std::string runner_;
  bool configured_;
};

}  // namespace tallemor

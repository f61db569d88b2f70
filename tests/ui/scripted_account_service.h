/*
 * Runs a local HTTP server that answers launcher operations from a table of handlers keyed by
 * operation name. A test fills the table with on() or reply(), points the launcher at login_url(),
 * and later reads back the requests with received(). Requests arrive on the server's side while
 * the test runs, so one mutex guards both the table and the record. An operation with no handler
 * is still recorded, then answered with 404.
 */
#pragma once
// An account service on 127.0.0.1 whose replies each test scripts, recording
// every request it receives.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "local_http_server.h"

namespace tallemor::testing {

class ScriptedAccountService {
 public:
  // Fills the response for one request (its parsed JSON body).
  using Handler = std::function<void(const nlohmann::json& request, httplib::Response& response)>;

  struct Received {
    std::string operation;  // "login", "create-character", ...
    nlohmann::json body;
  };

  ScriptedAccountService() {
    // The captured part of the path is the operation: /api/launcher/create-character gives
    // "create-character".
    server_.routes().Post(R"(/api/launcher/([a-z\-]+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string operation = request.matches[1];
      // With exceptions turned off, a malformed body becomes a discarded JSON value, which is
      // recorded like any other.
      nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
      Handler handler;
      {
        // The handler is copied out under the lock and called after it is released, so a slow
        // handler does not block received() or on().
        std::lock_guard lock(mutex_);
        received_.push_back(Received{operation, body});
        auto found = handlers_.find(operation);
        if (found != handlers_.end()) {
          handler = found->second;
        }
      }
      if (handler) {
        handler(body, response);
      } else {
        response.status = 404;
        response.set_content(R"({"ok": false, "error": "unknown operation"})", "application/json");
      }
    });
    server_.start();
  }

  // The route holds a pointer to this object, which a copy would not update.
  ScriptedAccountService(const ScriptedAccountService&) = delete;
  ScriptedAccountService& operator=(const ScriptedAccountService&) = delete;

  void on(const std::string& operation, Handler handler) {
    std::lock_guard lock(mutex_);
    // A later call for the same operation replaces the earlier handler, so a test can change the
    // reply between requests.
    handlers_[operation] = std::move(handler);
  }

  // Answers `operation` with `status` and the JSON `reply`.
  void reply(const std::string& operation, nlohmann::json reply, int status = 200) {
    on(operation, [reply = std::move(reply), status](const nlohmann::json&, httplib::Response& response) {
      response.status = status;
      response.set_content(reply.dump(), "application/json");
    });
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, as more requests may be added once the lock is released.
    return received_;
  }

  std::string login_url() const { return server_.url("/api/launcher/login"); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
  // Last, so it stops before the handlers go.
  LocalHttpServer server_;
};

}  // namespace tallemor::testing

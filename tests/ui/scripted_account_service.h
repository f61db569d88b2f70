#pragma once
// An account service on 127.0.0.1 whose replies each test scripts, recording
// every request it receives.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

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
    server_.Post(R"(/api/launcher/([a-z\-]+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string operation = request.matches[1];
      nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
      Handler handler;
      {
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
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~ScriptedAccountService() {
    server_.stop();
    thread_.join();
  }

  ScriptedAccountService(const ScriptedAccountService&) = delete;
  ScriptedAccountService& operator=(const ScriptedAccountService&) = delete;

  void on(const std::string& operation, Handler handler) {
    std::lock_guard lock(mutex_);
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
    return received_;
  }

  std::string login_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/launcher/login"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
};

}  // namespace tallemor::testing

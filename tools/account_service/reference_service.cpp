/*
 * Puts an AccountDirectory behind an HTTP server bound to the local machine. The constructor
 * registers the routes, start binds the port and runs the accept loop on a background thread, and
 * stop or wait joins that thread. Handlers run on the server's threads and share the one
 * directory, whose own mutex orders their work.
 */
#include "reference_service.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace tallemor::reference {

namespace {

constexpr const char* API_PREFIX = "/api/launcher/";
constexpr std::size_t MAX_REQUEST_BYTES = 64 * 1024;

void send_json(httplib::Response& res, const ServiceReply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(), "application/json; charset=utf-8");
}

std::string online_page(std::int64_t count) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Players online</title></head>\n"
         "<body>\n<header><h1>Who is online</h1></header>\n<main>\n"
         "  <p>Right now: <span class=\"pill\"><strong>" +
         std::to_string(count) +
         "</strong> online</span></p>\n"
         "</main>\n</body>\n</html>\n";
}

}  // namespace

ReferenceAccountService::ReferenceAccountService(int pbkdf2_iterations)
    : directory_(pbkdf2_iterations), server_(std::make_unique<httplib::Server>()) {
  add_routes();
}

// The thread must be joined before the members go: destroying a joinable std::thread ends the
// program, and the handlers use directory_.
ReferenceAccountService::~ReferenceAccountService() { stop(); }

void ReferenceAccountService::add_routes() {
  using Operation = ServiceReply (AccountDirectory::*)(const nlohmann::json&);
  const std::pair<const char*, Operation> operations[] = {
      {"login", &AccountDirectory::login},
      {"create-character", &AccountDirectory::create_character},
      {"delete-character", &AccountDirectory::delete_character},
      {"change-password", &AccountDirectory::change_password},
      {"change-email", &AccountDirectory::change_email},
      {"request-password-reset", &AccountDirectory::request_password_reset},
  };
  server_->set_payload_max_length(MAX_REQUEST_BYTES);
  for (const auto& [path, operation] : operations) {
    // The path is the prefix plus the table's name, such as "/api/launcher/login". The lambda
    // copies the member pointer because the table is gone once add_routes returns.
    server_->Post(std::string(API_PREFIX) + path,
                  [this, operation = operation](const httplib::Request& req, httplib::Response& res) {
                    // With exceptions turned off by the last argument, broken JSON comes back as a
                    // discarded value, which the next check answers with 400.
                    const auto request = nlohmann::json::parse(req.body, nullptr, false);
                    if (request.is_discarded() || !request.is_object()) {
                      send_json(res, {400, {{"ok", false}, {"error", "Request body must be a JSON object."}}});
                      return;
                    }
                    send_json(res, (directory_.*operation)(request));
                  });
  }
  server_->Get("/online.php", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(online_page(directory_.online_count()), "text/html; charset=utf-8");
  });
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The server calls this for error statuses in general. Testing for 404 leaves the bodies of
    // the 400 and 401 replies as the operations wrote them.
    if (res.status == 404) {
      res.set_content(R"({"ok": false, "error": "Not found."})", "application/json; charset=utf-8");
    }
  });
}

int ReferenceAccountService::start(int port) {
  if (thread_.joinable()) throw std::logic_error("the reference service is already running");
  // Port 0 lets the system choose, and the chosen number is kept in port_ for the URLs; a failed
  // bind yields no positive port. Binding happens on the calling thread, so a failure can be
  // thrown to the caller.
  const bool bound = port == 0 ? (port_ = server_->bind_to_any_port("127.0.0.1")) > 0
                               : server_->bind_to_port("127.0.0.1", port) && (port_ = port) > 0;
  if (!bound) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the accept loop so that a stop() right after start() isn't lost, but for ten seconds
  // at most.
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return port_;
}

void ReferenceAccountService::stop() {
  if (thread_.joinable()) {
    // The accept loop has to be told to end first, or join would block. After the join the thread
    // is no longer joinable, so another call does nothing.
    server_->stop();
    thread_.join();
  }
}

void ReferenceAccountService::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string ReferenceAccountService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ReferenceAccountService::login_url() const { return base_url() + API_PREFIX + "login"; }

std::string ReferenceAccountService::online_url() const { return base_url() + "/online.php"; }

}  // namespace tallemor::reference

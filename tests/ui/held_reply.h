#pragma once
// A reply of the scripted account service held back until the test has looked
// at the windows. The look runs on the user-interface thread once the request
// has reached the service, so it always sees the request still open, however
// slow the machine; the reply goes out right after it.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QTimer>
#include <nlohmann/json.hpp>

#include "local_http_server.h"
#include "scripted_account_service.h"

namespace tallemor::testing {

class HeldReply {
 public:
  // From now on `operation` is answered with `reply`, held until the look has run.
  HeldReply(ScriptedAccountService& service, std::string operation, const nlohmann::json& reply)
      : service_(service), operation_(std::move(operation)) {
    service_.on(operation_, [gate = gate_, body = reply.dump()](const nlohmann::json&, httplib::Response& response) {
      gate->hold();
      response.set_content(body, "application/json");
    });
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (requests() == requests_before_) return;
      poll_.stop();
      look_();
      looked_ = true;
      gate_->release();
    });
  }
  // A test that failed before its look still lets the service's thread go.
  ~HeldReply() { gate_->release(); }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // Runs `look` once the next request for the operation has arrived, then
  // lets its reply go. Call before the request starts.
  void look_while_open(std::function<void()> look) {
    look_ = std::move(look);
    requests_before_ = requests();
    // Timers keep firing while a request runs; the poll only waits for the
    // request, it races nothing.
    poll_.start(5);
  }

  bool looked() const { return looked_; }

 private:
  int requests() const {
    int count = 0;
    for (const auto& request : service_.received()) {
      count += request.operation == operation_ ? 1 : 0;
    }
    return count;
  }

  ScriptedAccountService& service_;
  std::string operation_;
  std::shared_ptr<RequestGate> gate_ = std::make_shared<RequestGate>();
  QTimer poll_;
  std::function<void()> look_;
  int requests_before_ = 0;
  bool looked_ = false;
};

}  // namespace tallemor::testing

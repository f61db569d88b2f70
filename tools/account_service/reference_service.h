#pragma once
// The reference account service over HTTP: the launcher's JSON endpoints
// under /api/launcher/ and the public page /online.php, served on 127.0.0.1
// from a background thread.

#include <memory>
#include <string>
#include <thread>

#include "account_directory.h"
#include "password_hash.h"

namespace httplib {
class Server;
}

namespace tallemor::reference {

class ReferenceAccountService {
 public:
  explicit ReferenceAccountService(int pbkdf2_iterations = DEFAULT_PBKDF2_ITERATIONS);
  ~ReferenceAccountService();
  ReferenceAccountService(const ReferenceAccountService&) = delete;
  ReferenceAccountService& operator=(const ReferenceAccountService&) = delete;

  AccountDirectory& directory() { return directory_; }

  // Listens on 127.0.0.1:`port` (0: a free port) and serves in the
  // background; returns the port. Throws std::runtime_error when it can't bind.
  int start(int port = 0);
  // Stops serving and waits for the background thread; safe to call twice.
  void stop();
  // Blocks until the service stops.
  void wait();

  int port() const { return port_; }
  std::string base_url() const;   // http://127.0.0.1:<port>
  std::string login_url() const;  // the login endpoint, the address the launcher is configured with
  std::string online_url() const;

 private:
  void add_routes();

  AccountDirectory directory_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tallemor::reference

// The reference account service as a program:
//   tallemor-account-service [--port N] [--seed FILE]
//   tallemor-account-service --hash-password   (reads a password from stdin)
// It listens on 127.0.0.1 only; without --port it picks a free port. The
// address to put into launcher.properties as accountApiUrl is printed.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "password_hash.h"
#include "reference_service.h"
#include "seed_file.h"

namespace {

int usage() {
  std::cerr << "usage: tallemor-account-service [--port N] [--seed FILE]\n"
               "       tallemor-account-service --hash-password   (password on standard input)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string seed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hash-password") {
      std::string password;
      std::getline(std::cin, password);
      std::cout << tallemor::reference::hash_password(password) << std::endl;
      return 0;
    }
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = argv[++i];
    } else {
      return usage();
    }
  }

  try {
    tallemor::reference::ReferenceAccountService service;
    if (!seed.empty()) tallemor::reference::load_seed_file(seed, service.directory());
    service.start(port);
    std::cout << "Account service listening on " << service.base_url() << "\n"
              << "accountApiUrl=" << service.login_url() << "\n"
              << "online page: " << service.online_url() << std::endl;
    service.wait();
  } catch (const std::exception& failure) {
    std::cerr << "tallemor-account-service: " << failure.what() << std::endl;
    return 1;
  }
  return 0;
}

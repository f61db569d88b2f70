#pragma once
// Varnish Cache (Debian package varnish) on 127.0.0.1 in front of a backend
// server on the same machine, as a site puts a cache before its files:
// varnishd in the foreground (-F), without a jail (-j none, so it runs as the
// test's own user, root in a sandbox included), its working folder and
// shared memory in the test's folder, objects in 64 MB of memory, its admin
// port on loopback. Ranges are served from the cached object (on the first,
// uncached request too: Varnish fetches the whole object from the backend and
// streams the range out of it).

#include <filesystem>
#include <stdexcept>
#include <string>

#include "program_run_posix.h"
#include "server_process.h"

namespace tallemor::testing {

class VarnishCache {
 public:
  VarnishCache(const std::filesystem::path& folder, int backend_port) : folder_(folder) {
    const auto program = installed_program({"/usr/sbin/varnishd"}, "varnish");
    std::filesystem::create_directories(folder_);
    process_.start(
        "varnishd",
        [&](int port) {
          ServerProcess::Launch launch;
          auto& arguments = launch.arguments;
          arguments = {program.string(), "-F", "-j", "none", "-n", work().string(), "-s", "malloc,64m"};
          arguments.insert(arguments.end(), {"-a", "127.0.0.1:" + std::to_string(port), "-b",
                                             "127.0.0.1:" + std::to_string(backend_port), "-T", "127.0.0.1:0"});
          arguments.insert(arguments.end(),
                           {"-p", "http_range_support=on", "-p", "thread_pools=1", "-p", "thread_pool_min=10"});
          launch.output = folder_ / "varnishd.log";
          return launch;
        },
        [&] { return text_of(folder_ / "varnishd.log"); });
  }

  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

  // Forgets every cached object, as a publisher does after uploading: until
  // then Varnish keeps serving what it fetched earlier for its TTL.
  void ban_everything() const {
    const auto run = run_program({"varnishadm", "-n", work().string(), "ban", "req.url ~ ."});
    if (run.exit_code != 0) throw std::runtime_error("varnishadm ban failed: " + run.out + run.err);
  }

 private:
  std::filesystem::path work() const { return folder_ / "work"; }

  std::filesystem::path folder_;
  ServerProcess process_;
};

}  // namespace tallemor::testing

// The update sequence against the static servers, cache and proxy players and
// publishers really use, each started by the test on 127.0.0.1 with its own
// configuration: a fresh installation, the same archive again, and an archive
// with one member in a hundred changed. The installation must equal the
// archive after each step, and only what changed may travel when the
// archive can be read in place. Every byte the launcher receives passes a
// counting relay, so the figures mean the same for every server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iostream>
#include <memory>

#include "apache_server.h"
#include "byte_counting_relay.h"
#include "caddy_server.h"
#include "clean_extraction.h"
#include "lighttpd_server.h"
#include "nginx_server.h"
#include "scoped_env.h"
#include "squid_proxy.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "update_check.h"
#include "varnish_cache.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::uint64_t KiB = 1024;
// The most the first request for the archive's end may take.
constexpr std::uint64_t TAIL_ALLOWANCE = 128 * KiB;
// Status lines and headers of the few requests one update makes, and the version text.
constexpr std::uint64_t HEAD_ALLOWANCE = 16 * KiB;

constexpr unsigned MEMBER_COUNT = 100;
// The one member of a hundred that build 2 changes.
constexpr unsigned CHANGED_MEMBER = 37;

std::uint64_t member_size(unsigned index) { return (16 + (index * 7) % 33) * KiB; }

// A hundred members of 16 to 48 KiB in a few folders, one in three stored;
// build 2 differs from build 1 in one member only.
std::string make_game_archive(int build) {
  std::vector<testing::ZipEntry> entries;
  for (unsigned i = 0; i < MEMBER_COUNT; ++i) {
    const unsigned seed = i + (build == 2 && i == CHANGED_MEMBER ? 1000 : 0);
    entries.push_back({"data/" + std::to_string(i % 4) + "/part" + std::to_string(i) + ".bin",
                       testing::patterned_bytes(member_size(i), seed), i % 3 == 0});
  }
  testing::TempDir scratch;
  testing::write_zip(scratch / "game.zip", entries);
  return read_file(scratch / "game.zip");
}

const std::string& game_archive(int build) {
  static std::map<int, std::string> made;
  auto [it, added] = made.try_emplace(build);
  if (added) it->second = make_game_archive(build);
  return it->second;
}

// Where the publisher puts the files and how the launcher reaches them.
class Route {
 public:
  virtual ~Route() = default;
  // The folder the published files go into.
  virtual fs::path root() const = 0;
  // The port the launcher connects to: the server, the cache in front of it, or the proxy.
  virtual int entry_port() const = 0;
  // The launcher names the site itself and reaches it through a proxy at the entry port.
  virtual std::optional<std::string> site_url(const std::string& /*path*/) const { return std::nullopt; }
  // Called once a publication is complete.
  virtual void published() {}
};

template <typename Server>
class DirectRoute : public Route {
 public:
  explicit DirectRoute(const fs::path& folder) : server_(folder) {}
  fs::path root() const override { return server_.root(); }
  int entry_port() const override { return server_.port(); }

 private:
  Server server_;
};

class NginxRoute : public Route {
 public:
  explicit NginxRoute(const fs::path& folder) : nginx_(folder) {}
  fs::path root() const override { return nginx_.root(); }
  int entry_port() const override { return nginx_.port(); }

 protected:
  testing::NginxServer nginx_;
};

class VarnishRoute : public NginxRoute {
 public:
  explicit VarnishRoute(const fs::path& folder)
      : NginxRoute(folder / "nginx"), varnish_(folder / "varnish", NginxRoute::entry_port()) {}
  int entry_port() const override { return varnish_.port(); }
  // A site behind a cache purges it when it publishes; otherwise the cache
  // answers with what it holds for its TTL (two minutes by default).
  void published() override { varnish_.ban_everything(); }

 private:
  testing::VarnishCache varnish_;
};

class SquidRoute : public NginxRoute {
 public:
  explicit SquidRoute(const fs::path& folder) : NginxRoute(folder / "nginx"), squid_(folder / "squid") {}
  int entry_port() const override { return squid_.port(); }
  std::optional<std::string> site_url(const std::string& path) const override { return nginx_.url(path); }

 private:
  testing::SquidProxy squid_;
};

// One server of the table; what sets one apart from the others in a later
// step (how it names its archive, what it does mid-way) is a column of its own.
struct RealServer {
  const char* name;
  std::function<std::unique_ptr<Route>(const fs::path& folder)> start;
};

void PrintTo(const RealServer& server, std::ostream* out) { *out << server.name; }

template <typename Kind>
std::function<std::unique_ptr<Route>(const fs::path&)> route() {
  return [](const fs::path& folder) { return std::make_unique<Kind>(folder); };
}

const RealServer REAL_SERVERS[] = {
    {"nginx", route<NginxRoute>()},
    {"apache2", route<DirectRoute<testing::ApacheServer>>()},
    {"lighttpd", route<DirectRoute<testing::LighttpdServer>>()},
    {"caddy", route<DirectRoute<testing::CaddyServer>>()},
    {"varnish_before_nginx", route<VarnishRoute>()},
    {"nginx_through_squid", route<SquidRoute>()},
};

// One publication and the update that follows it; the steps run in this
// order on one installation, each on what the one before left.
struct Step {
  const char* name;
  int build;
  const char* version;
  enum class Travels { Everything, OnlyTheCheck, OnlyWhatChanged } travels;
};

const Step STEPS[] = {
    {"FreshInstallation", 1, "build 1", Step::Travels::Everything},
    {"SameArchiveAgain", 1, "build 1 again", Step::Travels::OnlyTheCheck},
    {"OnePercentChanged", 2, "build 2", Step::Travels::OnlyWhatChanged},
};

struct FileIdentity {
  ino_t inode;
  std::int64_t modified;
  bool operator==(const FileIdentity&) const = default;
};

// Every access log under `folder`, to show what the servers answered.
void print_access_logs(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() != "access.log") continue;
    std::cout << entry.path().lexically_relative(folder).string() << ":\n" << read_file(entry.path()) << std::endl;
  }
}

// The names whose content differs between the archive and the installation
// (a listing of the contents themselves would bury the failure).
std::vector<std::string> differences(const std::map<std::string, std::string>& expected,
                                     const std::map<std::string, std::string>& found) {
  std::vector<std::string> names;
  for (const auto& [name, content] : expected) {
    auto it = found.find(name);
    if (it == found.end()) {
      names.push_back(name + " (missing)");
    } else if (it->second != content) {
      names.push_back(name + " (differs)");
    }
  }
  for (const auto& [name, content] : found) {
    if (!expected.contains(name)) names.push_back(name + " (not in the archive)");
  }
  return names;
}

// Each file's inode and time: a file written again changes either.
std::map<std::string, FileIdentity> identities(const fs::path& root) {
  std::map<std::string, FileIdentity> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0) continue;
    found[entry.path().string()] = {info.st_ino, info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
  return found;
}

class RealServerUpdate : public ::testing::TestWithParam<RealServer> {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  RealServerUpdate() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    fs::create_directories(dir_ / "tmp");
    progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
      if (phase == ProgressPhase::Download)
        largest_download_report_ = std::max({largest_download_report_, done, total});
    };
  }

  // Each file appears in one step, as a publishing script leaves it. Its time
  // is set an hour back: Apache calls the ETag of a file modified within the
  // last second weak, and honours its date in If-Range only a minute after,
  // which would keep an archive published a moment ago from being read in
  // place (it is then downloaded whole): not what these steps are about.
  void publish(Route& route, const std::string& name, const std::string& content) {
    const auto fresh = route.root() / (name + ".new");
    write_file(fresh, content);
    fs::permissions(fresh,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::last_write_time(fresh, published_at_ + std::chrono::seconds(++publications_));
    fs::rename(fresh, route.root() / name);
  }

  testing::TempDir dir_;
  testing::ScopedEnv tmpdir_{"TMPDIR", (dir_ / "tmp").string()};
  const fs::file_time_type published_at_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int publications_ = 0;
  UpdateProgress progress_;
  // The most bytes any download report named, done or in all: the archive's
  // size once it was downloaded whole, less when it was read in place.
  std::uint64_t largest_download_report_ = 0;
};

TEST_P(RealServerUpdate, EachStepLeavesTheArchiveAndMovesOnlyWhatChanged) {
  const RealServer& server = GetParam();
  std::unique_ptr<Route> route = server.start(dir_ / "server");
  testing::ByteCountingRelay relay(route->entry_port());
  auto address = [&](const std::string& path) { return route->site_url(path).value_or(relay.url(path)); };
  // libcurl takes the proxy from http_proxy alone (it ignores HTTP_PROXY), unless all_proxy or no_proxy say otherwise.
  const bool proxied = route->site_url("/").has_value();
  testing::ScopedEnv http_proxy("http_proxy", proxied ? std::optional(relay.url("/")) : std::nullopt);
  testing::ScopedEnv all_proxy("all_proxy", std::nullopt), all_proxy_upper("ALL_PROXY", std::nullopt);
  testing::ScopedEnv no_proxy("no_proxy", std::nullopt), no_proxy_upper("NO_PROXY", std::nullopt);
  write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() +
                                                     "\nversionFileUrl=" + address("/version.txt") +
                                                     "\ngameArchiveUrl=" + address("/game.zip") + "\n");

  for (const Step& step : STEPS) {
    SCOPED_TRACE(step.name);
    const std::string& archive = game_archive(step.build);
    publish(*route, "game.zip", archive);
    publish(*route, "version.txt", step.version);
    route->published();
    const auto before = identities(install());
    const std::uint64_t received_before = relay.received();
    largest_download_report_ = 0;

    const UpdateResult result = check_and_apply_update(launcher(), &progress_);

    const std::uint64_t received = relay.received() - received_before;
    const bool in_place = largest_download_report_ < archive.size();
    std::cout << "[ figures  ] " << server.name << " " << step.name << ": " << received << " bytes received, archive "
              << archive.size() << " bytes, " << (in_place ? "read in place" : "downloaded whole") << std::endl;
    RecordProperty(std::string(step.name) + "_bytes_received", std::to_string(received));
    RecordProperty(std::string(step.name) + "_archive_bytes", std::to_string(archive.size()));
    RecordProperty(std::string(step.name) + "_read_in_place", in_place ? "yes" : "no");

    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Updated to " + std::string(step.version) + ".");
    EXPECT_THAT(differences(testing::clean_extraction(archive), testing::tree_listing(install())),
                ::testing::IsEmpty());
    EXPECT_FALSE(testing::has_leftover_temporary(install()));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    const auto after = identities(install());
    switch (step.travels) {
      case Step::Travels::Everything:
        // Every member once, besides the archive's end.
        EXPECT_LE(received, archive.size() + TAIL_ALLOWANCE + HEAD_ALLOWANCE);
        EXPECT_GE(received, archive.size() - TAIL_ALLOWANCE) << "the members did not travel";
        break;
      case Step::Travels::OnlyTheCheck:
        EXPECT_TRUE(in_place) << "the archive was downloaded whole";
        EXPECT_EQ(largest_download_report_, 0u) << "members were fetched";
        EXPECT_LE(received, TAIL_ALLOWANCE + HEAD_ALLOWANCE);
        EXPECT_EQ(after, before) << "files were rewritten";
        break;
      case Step::Travels::OnlyWhatChanged: {
        EXPECT_TRUE(in_place) << "the archive was downloaded whole";
        EXPECT_LE(received, TAIL_ALLOWANCE + member_size(CHANGED_MEMBER) + HEAD_ALLOWANCE);
        EXPECT_LT(received, archive.size() / 10);
        // The changed member's file alone was replaced.
        const std::string changed = (install() / "data" / std::to_string(CHANGED_MEMBER % 4) /
                                     ("part" + std::to_string(CHANGED_MEMBER) + ".bin"))
                                        .string();
        EXPECT_NE(after.at(changed), before.at(changed));
        auto others_after = after, others_before = before;
        others_after.erase(changed);
        others_before.erase(changed);
        EXPECT_EQ(others_after, others_before);
        break;
      }
    }
    if (HasFailure()) {
      // The servers write out the rest of their logs as they stop.
      route.reset();
      print_access_logs(dir_ / "server");
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerUpdate, ::testing::ValuesIn(REAL_SERVERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor

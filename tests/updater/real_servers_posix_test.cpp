// The update sequence against the static servers, cache and proxy players and
// publishers really use, each started by the test on 127.0.0.1 with its own
// configuration: a fresh installation, the same archive again, an archive
// with one member in a hundred changed, one published this very second (weak
// validators: Apache's ETag), and one on two mirrors of which the first drops
// off half-way. The installation must equal the archive after each step, and
// only what changed may travel when the archive can be read in place. Every
// byte the launcher receives passes a counting relay, so the figures mean the
// same for every server; the relay also shows what validators the server gave.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "apache_server.h"
#include "archive_hosts.h"
#include "byte_counting_relay.h"
#include "caddy_server.h"
#include "clean_extraction.h"
#include "http_date.h"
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
// What one more answer's status line and headers may take, a proxy's or cache's included.
constexpr std::uint64_t ANSWER_HEAD_ALLOWANCE = 1 * KiB;

constexpr unsigned MEMBER_COUNT = 100;

std::uint64_t member_size(unsigned index) { return (16 + (index * 7) % 33) * KiB; }
constexpr std::uint64_t LARGEST_MEMBER = 48 * KiB;

// The last build up to `build` that changed member `index`: build 2 changes
// one member in a hundred, build 3 another one, build 4 the sixty in the
// middle (enough to lose a mirror half-way through; in one run, as the
// update reads neighbours in one request across small gaps).
int last_change(unsigned index, int build) {
  if (build >= 4 && index >= 20 && index < 80) return 4;
  if (build >= 3 && index == 61) return 3;
  if (build >= 2 && index == 37) return 2;
  return 1;
}

std::vector<unsigned> changed_by(int build) {
  std::vector<unsigned> changed;
  for (unsigned i = 0; i < MEMBER_COUNT; ++i) {
    if (build > 1 && last_change(i, build) == build) changed.push_back(i);
  }
  return changed;
}

std::uint64_t bytes_changed_by(int build) {
  std::uint64_t total = 0;
  for (unsigned i : changed_by(build)) total += member_size(i);
  return total;
}

fs::path member_path(unsigned index) {
  return fs::path("data") / std::to_string(index % 4) / ("part" + std::to_string(index) + ".bin");
}

// A hundred members of 16 to 48 KiB in a few folders, one in three stored.
std::string make_game_archive(int build) {
  std::vector<testing::ZipEntry> entries;
  for (unsigned i = 0; i < MEMBER_COUNT; ++i) {
    const unsigned seed = i + 1000 * static_cast<unsigned>(last_change(i, build) - 1);
    entries.push_back({member_path(i).generic_string(), testing::patterned_bytes(member_size(i), seed), i % 3 == 0});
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

// The publisher's side of one mirror: where the files go, and the port its
// server (or the cache in front of it) answers at.
class Site {
 public:
  virtual ~Site() = default;
  // The folder the published files go into.
  virtual fs::path root() const = 0;
  virtual int port() const = 0;
  // Called once a publication is complete.
  virtual void published() {}
  // Now as the site's server tells it: what a file published this very second is dated.
  virtual fs::file_time_type now() const { return fs::file_time_type::clock::now(); }
};

template <typename Server>
class ServerSite : public Site {
 public:
  explicit ServerSite(const fs::path& folder) : server_(folder) {}
  fs::path root() const override { return server_.root(); }
  int port() const override { return server_.port(); }

 private:
  Server server_;
};

// Apache's clock stands still, so a file dated to its second keeps the weak
// ETag of a file changed this very second for the whole step (see apache_server.h).
class ApacheSite : public Site {
 public:
  explicit ApacheSite(const fs::path& folder) : apache_(folder, testing::ApacheServer::Clock::Frozen) {}
  fs::path root() const override { return apache_.root(); }
  int port() const override { return apache_.port(); }
  fs::file_time_type now() const override { return fs::file_time_type::clock::from_sys(apache_.now()); }

 private:
  testing::ApacheServer apache_;
};

class VarnishSite : public Site {
 public:
  explicit VarnishSite(const fs::path& folder)
      : nginx_(folder / "nginx"), varnish_(folder / "varnish", nginx_.port()) {}
  fs::path root() const override { return nginx_.root(); }
  int port() const override { return varnish_.port(); }
  // A site behind a cache purges it when it publishes; otherwise the cache
  // answers with what it holds for its TTL (two minutes by default).
  void published() override { varnish_.ban_everything(); }

 private:
  testing::NginxServer nginx_;
  testing::VarnishCache varnish_;
};

// One mirror as the world reaches it: the site behind a relay that counts
// what it sends and can cut it off.
struct Mirror {
  explicit Mirror(std::unique_ptr<Site> started) : site(std::move(started)), relay(site->port()) {}
  std::unique_ptr<Site> site;
  testing::ByteCountingRelay relay;
};

// One server of the table; what sets one apart from the others in a later
// step (how it names its archive, what it does mid-way) is a column of its own.
struct RealServer {
  const char* name;
  std::function<std::unique_ptr<Site>(const fs::path& folder)> start;
  // The launcher reaches the sites through Squid as the player's proxy.
  bool proxied = false;
  // The server calls the ETag of an archive published this very second weak,
  // so PublishedJustNow takes the path of weak validators (checked).
  bool weak_etag_when_just_published = false;
};

void PrintTo(const RealServer& server, std::ostream* out) { *out << server.name; }

template <typename Kind>
std::function<std::unique_ptr<Site>(const fs::path&)> site() {
  return [](const fs::path& folder) { return std::make_unique<Kind>(folder); };
}

const RealServer REAL_SERVERS[] = {
    {"nginx", site<ServerSite<testing::NginxServer>>()},
    {"apache2", site<ApacheSite>(), false, true},
    {"lighttpd", site<ServerSite<testing::LighttpdServer>>()},
    {"caddy", site<ServerSite<testing::CaddyServer>>()},
    {"varnish_before_nginx", site<VarnishSite>()},
    {"nginx_through_squid", site<ServerSite<testing::NginxServer>>(), true},
};

// One publication and the update that follows it; the steps run in this
// order on one installation, each on what the one before left.
struct Step {
  const char* name;
  int build;
  const char* version;
  enum class Travels { Everything, OnlyTheCheck, OnlyWhatChanged } travels;
  // An hour back (see publish), or this very second as the server tells time.
  enum class Dated { AnHourBack, JustNow } dated = Dated::AnHourBack;
  // The archive is on a second mirror of the same kind too, and the first
  // drops off once half of what changed has left it.
  bool first_mirror_drops = false;
};

const Step STEPS[] = {
    {"FreshInstallation", 1, "build 1", Step::Travels::Everything},
    {"SameArchiveAgain", 1, "build 1 again", Step::Travels::OnlyTheCheck},
    {"OnePercentChanged", 2, "build 2", Step::Travels::OnlyWhatChanged},
    {"PublishedJustNow", 3, "build 3", Step::Travels::OnlyWhatChanged, Step::Dated::JustNow},
    {"MirrorDropsMidway", 4, "build 4", Step::Travels::OnlyWhatChanged, Step::Dated::AnHourBack, true},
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

// What the launcher's requests for the archive got in one step, as the relays saw them.
struct ArchiveAnswers {
  std::optional<testing::HttpExchange> first;  // the first answer for the archive
  int answers = 0;
  int range_requests_with_if_range = 0;
  // Answers with 206 whose ETag or Last-Modified differ from the first answer's.
  int partial_with_other_validators = 0;

  std::string field(const char* name) const {
    return first ? testing::head_field(first->response, name).value_or("") : "";
  }
  bool etag_weak() const { return field("etag").starts_with("W/"); }
  // Seconds from the first answer's Last-Modified to its Date; nothing without either.
  std::optional<long long> date_age() const {
    const auto modified = http::parse_http_date(field("last-modified"));
    const auto date = http::parse_http_date(field("date"));
    if (!modified || !date) return std::nullopt;
    return (*date - *modified).count();
  }
  // What the first answer named the archive by, for the figures line.
  std::string validators() const {
    if (!first) return "no answer for the archive";
    std::ostringstream text;
    const std::string etag = field("etag");
    text << (etag.empty() ? "no ETag" : "ETag " + etag + (etag_weak() ? " (weak)" : " (strong)"));
    if (field("last-modified").empty()) {
      text << ", no Last-Modified";
    } else if (const auto age = date_age()) {
      text << ", Last-Modified " << *age << " s before Date";
    } else {
      text << ", Last-Modified without Date";
    }
    text << ", If-Range on " << range_requests_with_if_range << " of " << answers << " requests";
    return text.str();
  }
};

ArchiveAnswers archive_answers(const std::vector<testing::HttpExchange>& exchanges) {
  ArchiveAnswers found;
  for (const auto& exchange : exchanges) {
    const std::string line = exchange.request.substr(0, exchange.request.find("\r\n"));
    if (line.find("/game.zip ") == std::string::npos) continue;
    if (!found.first) found.first = exchange;
    ++found.answers;
    if (testing::head_field(exchange.request, "if-range")) ++found.range_requests_with_if_range;
    if (testing::head_status(exchange.response) == 206 &&
        (testing::head_field(exchange.response, "etag") != testing::head_field(found.first->response, "etag") ||
         testing::head_field(exchange.response, "last-modified") !=
             testing::head_field(found.first->response, "last-modified"))) {
      ++found.partial_with_other_validators;
    }
  }
  return found;
}

class RealServerUpdate : public ::testing::TestWithParam<RealServer> {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }
  fs::path servers() const { return dir_ / "servers"; }

  RealServerUpdate() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    fs::create_directories(dir_ / "tmp");
    progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
      if (phase == ProgressPhase::Download)
        largest_download_report_ = std::max({largest_download_report_, done, total});
    };
    progress_.on_text = [this](const std::string& text) { texts_.push_back(text); };
    // A host cut off is given up at once instead of after the real pauses.
    seams_.pause_before_retry = [](std::chrono::seconds, const http::CancelFlag*) {};
  }

  void add_mirror(const RealServer& server) {
    mirrors_.push_back(
        std::make_unique<Mirror>(server.start(servers() / ("mirror" + std::to_string(mirrors_.size() + 1)))));
  }

  // Where the launcher names a file of a mirror: through the mirror's relay,
  // which the proxy reaches when there is one.
  std::string address(const Mirror& mirror, const std::string& path) const { return mirror.relay.url(path); }

  // The relays the launcher itself talks to: the proxy's, or each mirror's.
  std::vector<const testing::ByteCountingRelay*> launcher_relays() const {
    if (proxy_relay_) return {proxy_relay_.get()};
    std::vector<const testing::ByteCountingRelay*> relays;
    for (const auto& mirror : mirrors_) relays.push_back(&mirror->relay);
    return relays;
  }
  std::uint64_t launcher_received() const {
    std::uint64_t total = 0;
    for (const auto* relay : launcher_relays()) total += relay->received();
    return total;
  }
  std::vector<testing::HttpExchange> launcher_exchanges() const {
    std::vector<testing::HttpExchange> all;
    for (const auto* relay : launcher_relays()) {
      const auto some = relay->exchanges();
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }

  void write_properties() {
    std::string archive_urls;
    for (const auto& mirror : mirrors_) archive_urls += (archive_urls.empty() ? "" : " ") + address(*mirror, "/game.zip");
    // With mirrors, a host gone silent is given up after the shortest wait
    // the launcher takes instead of two minutes: Squid keeps the player's
    // connection open and silent when the site's connection drops mid-answer.
    const std::string timeouts = mirrors_.size() > 1 ? "connectTimeout=2000\nreadTimeout=3000\n" : "";
    write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\nversionFileUrl=" +
                                                       address(*mirrors_.front(), "/version.txt") +
                                                       "\ngameArchiveUrl=" + archive_urls + "\n" + timeouts);
  }

  // Each file appears in one step, as a publishing script leaves it, on
  // every mirror with the same time (as a copy keeping times leaves it).
  // Dated AnHourBack, its time is set an hour back: Apache calls the ETag of
  // a file modified within the last second weak, and honours its date in
  // If-Range only a minute after, which would keep an archive published a
  // moment ago from being read in place by If-Range: PublishedJustNow is
  // the step about that.
  void publish(const std::string& name, const std::string& content, Step::Dated dated) {
    ++publications_;
    for (const auto& mirror : mirrors_) {
      const auto fresh = mirror->site->root() / (name + ".new");
      write_file(fresh, content);
      fs::permissions(fresh,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
      fs::last_write_time(fresh, dated == Step::Dated::JustNow ? mirror->site->now()
                                                               : published_at_ + std::chrono::seconds(publications_));
      fs::rename(fresh, mirror->site->root() / name);
    }
  }

  testing::TempDir dir_;
  testing::ScopedEnv tmpdir_{"TMPDIR", (dir_ / "tmp").string()};
  const fs::file_time_type published_at_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int publications_ = 0;
  std::vector<std::unique_ptr<Mirror>> mirrors_;
  std::unique_ptr<testing::SquidProxy> proxy_;
  std::unique_ptr<testing::ByteCountingRelay> proxy_relay_;
  UpdateProgress progress_;
  UpdateSeams seams_;
  std::vector<std::string> texts_;
  // The most bytes any download report named, done or in all: the archive's
  // size once it was downloaded whole, less when it was read in place.
  std::uint64_t largest_download_report_ = 0;
};

TEST_P(RealServerUpdate, EachStepLeavesTheArchiveAndMovesOnlyWhatChanged) {
  const RealServer& server = GetParam();
  add_mirror(server);
  if (server.proxied) {
    proxy_ = std::make_unique<testing::SquidProxy>(servers() / "squid");
    proxy_relay_ = std::make_unique<testing::ByteCountingRelay>(proxy_->port());
  }
  // libcurl takes the proxy from http_proxy alone (it ignores HTTP_PROXY), unless all_proxy or no_proxy say otherwise.
  testing::ScopedEnv http_proxy("http_proxy", proxy_relay_ ? std::optional(proxy_relay_->url("/")) : std::nullopt);
  testing::ScopedEnv all_proxy("all_proxy", std::nullopt), all_proxy_upper("ALL_PROXY", std::nullopt);
  testing::ScopedEnv no_proxy("no_proxy", std::nullopt), no_proxy_upper("NO_PROXY", std::nullopt);
  write_properties();

  for (const Step& step : STEPS) {
    SCOPED_TRACE(step.name);
    if (step.first_mirror_drops) {
      add_mirror(server);
      write_properties();
    }
    const std::string& archive = game_archive(step.build);
    publish("game.zip", archive, step.dated);
    publish("version.txt", step.version, step.dated);
    for (const auto& mirror : mirrors_) mirror->site->published();
    const auto before = identities(install());
    const std::uint64_t received_before = launcher_received();
    std::vector<std::uint64_t> mirror_received_before;
    for (const auto& mirror : mirrors_) mirror_received_before.push_back(mirror->relay.received());
    const std::size_t exchanges_before = launcher_exchanges().size();
    const std::uint64_t changed_bytes = bytes_changed_by(step.build);
    if (step.first_mirror_drops) mirrors_.front()->relay.cut_after(changed_bytes / 2);
    largest_download_report_ = 0;
    texts_.clear();

    const UpdateResult result = check_and_apply_update(launcher(), &progress_, seams_);

    const std::uint64_t received = launcher_received() - received_before;
    std::vector<std::uint64_t> from_mirror;
    for (std::size_t i = 0; i < mirrors_.size(); ++i) {
      from_mirror.push_back(mirrors_[i]->relay.received() - mirror_received_before[i]);
    }
    const auto exchanges = launcher_exchanges();
    const ArchiveAnswers answers =
        archive_answers({exchanges.begin() + static_cast<std::ptrdiff_t>(exchanges_before), exchanges.end()});
    const bool in_place = largest_download_report_ < archive.size();
    std::ostringstream mirrors_text;
    if (mirrors_.size() > 1) {
      mirrors_text << " (mirror 1 sent " << from_mirror[0] << (mirrors_.front()->relay.cut() ? " and was cut off" : "")
                   << ", mirror 2 sent " << from_mirror[1] << ")";
    }
    std::cout << "[ figures  ] " << server.name << " " << step.name << ": " << received << " bytes received"
              << mirrors_text.str() << ", archive " << archive.size() << " bytes, "
              << (in_place ? "read in place" : "downloaded whole") << "; " << answers.validators() << std::endl;
    RecordProperty(std::string(step.name) + "_bytes_received", std::to_string(received));
    RecordProperty(std::string(step.name) + "_archive_bytes", std::to_string(archive.size()));
    RecordProperty(std::string(step.name) + "_read_in_place", in_place ? "yes" : "no");
    RecordProperty(std::string(step.name) + "_validators", answers.validators());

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
        // The changed members and the end of the archive from each host read,
        // and, when a host drops, the pieces it had under way again (one on
        // each of the update's two connections).
        const std::uint64_t hosts_read = step.first_mirror_drops ? 2 : 1;
        const std::uint64_t again = step.first_mirror_drops ? 2 * LARGEST_MEMBER : 0;
        EXPECT_LE(received, changed_bytes + again + hosts_read * TAIL_ALLOWANCE + HEAD_ALLOWANCE +
                                static_cast<std::uint64_t>(answers.answers) * ANSWER_HEAD_ALLOWANCE);
        EXPECT_LT(received, step.first_mirror_drops ? archive.size() : archive.size() / 10);
        // The changed members' files alone were replaced.
        auto others_after = after, others_before = before;
        for (unsigned index : changed_by(step.build)) {
          const std::string changed = (install() / member_path(index)).string();
          EXPECT_NE(after.at(changed), before.at(changed)) << changed;
          others_after.erase(changed);
          others_before.erase(changed);
        }
        EXPECT_EQ(others_after, others_before);
        break;
      }
    }
    if (step.dated == Step::Dated::JustNow) {
      if (server.weak_etag_when_just_published) {
        EXPECT_TRUE(answers.etag_weak()) << "the server named the archive by a strong ETag: " << answers.validators();
      }
      // A weak ETag and a date too close to the answer's Date never go back in If-Range.
      const bool strong = (!answers.field("etag").empty() && !answers.etag_weak()) || answers.date_age().value_or(0) >= 60;
      if (!strong) {
        EXPECT_EQ(answers.range_requests_with_if_range, 0) << answers.validators();
      }
    }
    // Each host names its archive one way for the whole update.
    if (!step.first_mirror_drops) {
      EXPECT_EQ(answers.partial_with_other_validators, 0) << answers.validators();
    }
    if (step.first_mirror_drops) {
      EXPECT_TRUE(mirrors_.front()->relay.cut()) << "the first mirror never dropped";
      EXPECT_THAT(texts_, ::testing::Contains(mirror_taken_text(address(*mirrors_[1], "/game.zip"))));
      // Mirror 2 sent what mirror 1 had not, not everything again.
      EXPECT_GT(from_mirror[1], TAIL_ALLOWANCE) << "no member came from the second mirror";
      EXPECT_LT(from_mirror[1], changed_bytes) << "the second mirror started over";
    }
    if (HasFailure()) {
      for (const auto& exchange : exchanges) {
        std::cout << exchange.request << exchange.response;
      }
      // The servers write out the rest of their logs as they stop.
      mirrors_.clear();
      proxy_relay_.reset();
      proxy_.reset();
      print_access_logs(servers());
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerUpdate, ::testing::ValuesIn(REAL_SERVERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor

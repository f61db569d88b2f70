#include "client_command.h"
#include "errors.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Processes whose parent is this test, zombies included, from /proc.
std::vector<pid_t> child_processes() {
  // Looks at all of /proc and keeps the processes whose ppid field is this process. Zombies still
  // have a stat file there, which is what lets the callers notice a client that was not reaped.
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // Entries that are not processes have no readable stat line, and a process may end between the
    // listing and the open, so a failed read is skipped.
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // "self" and "thread-self" also have a stat file, but it shows this test's own parent, so they
    // do not match and std::stol gets numeric names.
    if (parent == getpid()) children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return children;
}

// Waits for the started client to finish and be collected. Only a deadline
// against a hang: a zombie that nobody reaps never goes away.
bool no_child_left_within(std::chrono::seconds limit) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!child_processes().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One JSON document per line, so the number of records is the number of starts. A missing file
// gives an empty list, and a line that is not valid JSON throws.
std::vector<nlohmann::json> records_in(const fs::path& file) {
  std::vector<nlohmann::json> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

class ClientStart : public ::testing::Test {
 protected:
  // Declared first because the two paths below are built from it in declaration order.
  TempDir dir;
  fs::path client_folder = dir / "Tallemor Game" / "Live Server Client";
  fs::path client = client_folder / "qorvex.exe";

  void SetUp() override { fs::create_directories(client_folder); }
  void install_stand_in() { fs::copy_file(TALLEMOR_STAND_IN_CLIENT, client); }

  LaunchRequest request_for(const fs::path& path) {
    LaunchRequest request;
    request.client_path = path;
    request.character_name = "Sir Lance a Lot";
    // Mixes quotes, backslashes, a backslash before a quote, a variable and a wildcard: text that
    // a shell or a careless join of arguments would change.
    request.password = "p@ss \"quoted\" it's C:\\dir\\ \\\"x\\\" $HOME *";
    request.server_host = "127.0.0.1";
    // The outer spaces are trimmed on the way, so the client is expected to see "7171".
    request.server_port = " 7171 ";
    request.protocol = "36";
    request.option_mask = 524287;
    request.resolution = "1600x1000";
    request.windowed = true;
    return request;
  }
};

TEST_F(ClientStart, ClientGetsEveryArgumentIntactInItsOwnFolderAndIsReaped) {
  install_stand_in();
  ScopedEnv record{"TALLEMOR_STAND_IN_RECORD", std::nullopt};
  LaunchRequest request = request_for(client);

  start_client(request);

  ASSERT_TRUE(no_child_left_within(std::chrono::seconds(60))) << "the client was left behind as a zombie";
  // Cleared so that the ECHILD checked below can come from this waitpid alone.
  errno = 0;
  // With WNOHANG, waitpid gives 0 for a running child and a pid for a zombie. The -1 with ECHILD
  // means that no child exists at all.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // With no record file named, the stand-in writes into its working folder.
  auto records = records_in(client_folder / "qorvex_arguments.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), client_folder.string());
  EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(),
            (std::vector<std::string>{client.string(), "-u", "Sir Lance a Lot", "-p",
                                      "p@ss \"quoted\" it's C:\\dir\\ \\\"x\\\" $HOME *", "-d", "127.0.0.1", "-t",
                                      "7171", "-v", "36", "-m", "4", "-o", "524287", "-w", "1600", "-h", "1000"}));
}

// The child runs in the client's folder, where a path relative to the launcher's folder would no
// longer lead to the client. The recorded first argument is therefore expected to be the absolute
// path.
TEST_F(ClientStart, RelativeClientPathStartsFromTheClientsFolder) {
  install_stand_in();
  fs::path record_file = dir / "record.jsonl";
  ScopedEnv record{"TALLEMOR_STAND_IN_RECORD", record_file.string()};
  fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  LaunchRequest request = request_for(fs::path("Tallemor Game") / "Live Server Client" / "qorvex.exe");
  request.windowed = false;
  request.character_name = "";

  // The macro catches an exception, so the next line still restores the working folder, which is
  // shared by the whole process.
  EXPECT_NO_THROW(start_client(request));
  fs::current_path(previous);

  ASSERT_TRUE(no_child_left_within(std::chrono::seconds(60)));
  auto records = records_in(record_file);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), client_folder.string());
  auto args = records[0]["args"].get<std::vector<std::string>>();
  // Full screen passes one -r pair instead of -w and -h, so there are 17 arguments and not 19.
  ASSERT_EQ(args.size(), 17u);
  EXPECT_EQ(args[0], client.string());
  // An empty name must stay an argument of its own, or the later ones would move up by one.
  EXPECT_EQ(args[2], "");
  EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"-r", "1600x1000"}));
}

TEST_F(ClientStart, ClientThatCannotRunIsAnErrorNamingItsPathAndTheReason) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& client);
    const char* reason;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, "No such file or directory"},
      {"not executable",
       [](const fs::path& client) {
         testing::write_file(client, "#!/bin/sh\nexit 0\n");
         // Without any execute bit the start is refused even for root, so the case does not depend
         // on who runs the test.
         fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied"},
      {"a folder", [](const fs::path& client) { fs::create_directory(client); }, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the path free, as the one before may have left a file or a folder there.
    fs::remove_all(client);
    c.prepare(client);
    try {
      start_client(request_for(client));
      ADD_FAILURE() << "no exception";
    } catch (const ClientStartError& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(client.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // There is no waiting here: when the exception arrives, a child made for the failed attempt
    // must already have been collected.
    EXPECT_TRUE(child_processes().empty());
  }
}

// Here the working folder is missing as well as the program, and the message must still give the
// full client path.
TEST_F(ClientStart, MissingClientFolderIsAnErrorNamingThePath) {
  fs::path elsewhere = dir / "No Such Folder" / "qorvex.exe";
  try {
    start_client(request_for(elsewhere));
    FAIL() << "no exception";
  } catch (const ClientStartError& error) {
    EXPECT_NE(std::string(error.what()).find(elsewhere.string()), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tallemor

// A client that is a Windows program starts through Wine; scripts and native
// programs start directly. Uses Debian's wine and the stand-in client built as
// a Windows program.

#include "client_command.h"
#include "errors.h"
#include "scoped_env.h"
#include "stand_in_records.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Wine names the Unix folder /a/b "Z:\a\b".
fs::path unix_path_of(const std::string& windows_path) {
  // "Z:\home\p" becomes "/home/p". A path without that drive keeps its beginning and has just its
  // backslashes turned.
  std::string path = windows_path;
  if (path.rfind("Z:", 0) == 0 || path.rfind("z:", 0) == 0) path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path_from_utf8(path);
}

// Sets up a client folder whose path has spaces and a letter outside ASCII, but leaves it empty:
// each test copies in a Windows program, a native one or a script under the same name, qorvex.exe.
// The ScopedEnv members apply before the test body runs, so the clients started there see them.
class ClientThroughWine : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path client_folder = dir / path_from_utf8("Jeux \xC3\x89lodie/Live Server Client");
  fs::path client = client_folder / "qorvex.exe";
  fs::path record = client_folder / "qorvex_arguments.jsonl";
  // Non-ASCII arguments cross into Wine as the locale's text.
  ScopedEnv locale{"LC_ALL", "C.UTF-8"};
  ScopedEnv unnamed{"TALLEMOR_STAND_IN_RECORD", std::nullopt};
  // A new prefix would offer to install Wine's .NET and browser engines.
  ScopedEnv no_extras{"WINEDLLOVERRIDES", "mscoree,mshtml="};

  void SetUp() override { fs::create_directories(client_folder); }

  LaunchRequest request_with(std::string character, std::string password) {
    LaunchRequest request;
    request.client_path = client;
    request.character_name = std::move(character);
    request.password = std::move(password);
    request.server_host = "127.0.0.1";
    request.server_port = "7171";
    request.protocol = "36";
    // 5 is 1 + 4, which the scripts below receive as the text "5" after -o.
    request.option_mask = 5;
    request.resolution = "1024x768";
    // Full screen keeps the resolution whole, so "1024x768" is the last argument. The waiting
    // loops further down rely on that.
    request.windowed = false;
    // One prefix for the whole build: a new one takes Wine many seconds.
    request.runner.wine_prefix = TALLEMOR_TEST_WINEPREFIX;
    return request;
  }
};

TEST_F(ClientThroughWine, WindowsClientGetsExactlyTheLaunchersArgumentsInItsFolderWithItsPrefix) {
  fs::copy_file(TALLEMOR_WINDOWS_STAND_IN_CLIENT, client);
  // A setting meant for the launcher, put here so that its absence from the client's record proves
  // the filtering.
  ScopedEnv qt{"QT_QPA_PLATFORM", "offscreen"};
  // Unset so that the default of "-all" can show, since a value already present would win.
  ScopedEnv debug{"WINEDEBUG", std::nullopt};

  struct Case {
    const char* character;
    const char* password;
  };
  const Case cases[] = {
      {"Sir Lance a Lot", "p@ss \"quoted\" it's C:\\dir\\ $HOME *"},
      {"\xC3\x86rwyn \xC3\xA9\xE6\x9D\xB1", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    LaunchRequest request = request_with(cases[i].character, cases[i].password);
    // Taken from the same builder that the direct start uses, so the check is that Wine adds,
    // drops and rewrites nothing after the program's path.
    auto expected = build_client_arguments(request);
    start_client(request);

    // start_client returns before the client has finished, and each start adds a record to the
    // same file, hence i + 1.
    auto records = testing::stand_in_records_when_written(record, i + 1);
    ASSERT_EQ(records.size(), i + 1) << "the client did not record its start";
    const auto& last = records.back();
    auto args = last["args"].get<std::vector<std::string>>();
    // Guards args[0] and the ranges below against an empty list.
    ASSERT_EQ(args.size(), expected.size());
    // Wine shows the client its own path in Windows form.
    EXPECT_EQ(unix_path_of(args[0]), client);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              std::vector<std::string>(expected.begin() + 1, expected.end()));
    // Wine reports the working folder in Windows form too, so it is converted before the
    // comparison.
    EXPECT_EQ(unix_path_of(last["cwd"].get<std::string>()), client_folder);
    EXPECT_EQ(last["env"]["WINEPREFIX"], TALLEMOR_TEST_WINEPREFIX);
    EXPECT_EQ(last["env"]["WINEDEBUG"], "-all");
    EXPECT_FALSE(last["env"].contains("QT_QPA_PLATFORM"));
  }
}

// The counterpart of the "-all" default above: a value that is already set reaches the client
// unchanged.
TEST_F(ClientThroughWine, ThePlayersWineDebugSettingIsKept) {
  fs::copy_file(TALLEMOR_WINDOWS_STAND_IN_CLIENT, client);
  ScopedEnv debug{"WINEDEBUG", "warn+all"};
  start_client(request_with("Someone", "pw"));
  auto records = testing::stand_in_records_when_written(record, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["env"]["WINEDEBUG"], "warn+all");
}

TEST_F(ClientThroughWine, ScriptsAndNativeProgramsStartDirectly) {
  // With no Wine to be found, anything that isn't a Windows program must
  // still start: it never goes near a runner.
  ScopedEnv no_wine{"PATH", path_to_utf8(dir.path())};
  fs::copy_file(TALLEMOR_STAND_IN_CLIENT, client);
  start_client(request_with("Native", "pw"));
  auto records = testing::stand_in_records_when_written(record, 1);
  ASSERT_EQ(records.size(), 1u);
  // Still the Unix path, where Wine would have shown the Windows form.
  EXPECT_EQ(records[0]["args"][0], path_to_utf8(client));

  fs::remove(client);
  // Writes one argument per line to a relative path, so the file lands in the client's folder only
  // if the script was started there.
  testing::write_file(client, "#!/bin/sh\nprintf '%s\\n' \"$@\" > script-arguments.txt\n");
  fs::permissions(client, fs::perms::owner_all);
  start_client(request_with("Scripted", "a b"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // "768" ends the last argument, so once it appears the whole list has been written. The first
  // reads may come before the script has created the file.
  while (testing::read_file(client_folder / "script-arguments.txt").find("768") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The list begins with -u because "$@" leaves out the script's own path, and "a b" on one line
  // shows that the password was not split.
  EXPECT_EQ(testing::read_file(client_folder / "script-arguments.txt"),
            "-u\nScripted\n-p\na b\n-d\n127.0.0.1\n-t\n7171\n-v\n36\n-m\n4\n-o\n5\n-r\n1024x768\n");
}

// The error carries which runner was looked for and whether the player had named it: first the
// default "wine", missing from a PATH that holds just the test folder, then a configured path that
// does not exist.
TEST_F(ClientThroughWine, WindowsClientWithoutARunnerIsWineNeeded) {
  fs::copy_file(TALLEMOR_WINDOWS_STAND_IN_CLIENT, client);
  ScopedEnv no_wine{"PATH", path_to_utf8(dir.path())};

  try {
    start_client(request_with("Someone", "pw"));
    FAIL() << "no WineNeededError";
  } catch (const WineNeededError& missing) {
    EXPECT_EQ(missing.runner(), "wine");
    EXPECT_FALSE(missing.runner_was_configured());
  }

  // PATH is still without Wine here, and the error must name the configured runner and not fall
  // back to "wine".
  LaunchRequest named = request_with("Someone", "pw");
  named.runner.command = path_to_utf8(dir / "no-such-runner");
  try {
    start_client(named);
    FAIL() << "no WineNeededError";
  } catch (const WineNeededError& missing) {
    EXPECT_EQ(missing.runner(), path_to_utf8(dir / "no-such-runner"));
    EXPECT_TRUE(missing.runner_was_configured());
  }
  // Neither attempt may have run the client.
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(ClientThroughWine, ARunnerNamedByTheInstallationGetsTheClientAndItsArguments) {
  fs::copy_file(TALLEMOR_WINDOWS_STAND_IN_CLIENT, client);
  // A runner of the player's own: records what it was given.
  const fs::path runner = dir / "bin" / "my runner";
  // The script writes beside itself by way of "$0", not into its working folder, so the result is
  // found wherever the runner is started.
  testing::write_file(runner, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/runner-arguments.txt\"\n");
  fs::permissions(runner, fs::perms::owner_all);
  LaunchRequest request = request_with("Named", "");
  // The path contains a space, so the command has to be taken as one program and not split into
  // words.
  request.runner.command = path_to_utf8(runner);

  start_client(request);

  const fs::path seen = dir / "bin" / "runner-arguments.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for the end of the last argument, with a deadline in case the runner does not start.
  while (testing::read_file(seen).find("768") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The client's path comes first and in Unix form, as a runner needs it to find the program. The
  // blank line between -p and -d is the empty password, passed on as an argument of its own.
  EXPECT_EQ(testing::read_file(seen), path_to_utf8(client) +
                                          "\n-u\nNamed\n-p\n\n-d\n127.0.0.1\n-t\n7171\n-v\n36\n-m\n4\n-o\n5\n-r\n1024x768\n");
}

}  // namespace
}  // namespace tallemor

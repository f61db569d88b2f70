// Starting the client with CreateProcessW: the Windows-built stand-in client
// records the arguments it received and the folder it was started in.

#include "client_command.h"
#include "errors.h"
#include "scoped_env.h"
#include "stand_in_records.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

class ClientStart : public ::testing::Test {
 protected:
  TempDir dir;
  // Non-ASCII letters and spaces in every part of the path.
  fs::path client_folder = dir / path_from_utf8("Jeux/\xC3\x89lodie/Live Server Client");
  fs::path client = client_folder / "qorvex.exe";
  fs::path record = client_folder / "qorvex_arguments.jsonl";

  void SetUp() override {
    fs::create_directories(client_folder);
    fs::copy_file(TALLEMOR_STAND_IN_CLIENT, client);
  }

  // Both texts are UTF-8, and the remaining fields are fixed so that the tests can spell out the
  // full argument list.
  LaunchRequest request_with(std::string character, std::string password) {
    LaunchRequest request;
    request.client_path = client;
    request.character_name = std::move(character);
    request.password = std::move(password);
    request.server_host = "127.0.0.1";
    request.server_port = "7171";
    request.protocol = "36";
    request.option_mask = 524287;
    request.resolution = "1600x1000";
    request.windowed = true;
    return request;
  }
};

// CreateProcessW takes a single command line that the started program splits again, so quoting has
// to survive the round trip. The table holds the awkward cases: a backslash before a quote,
// backslashes at the end where a closing quote would follow, empty texts, a lone quote and letters
// outside ASCII.
TEST_F(ClientStart, ClientGetsEveryArgumentExactlyInItsOwnFolder) {
  ScopedEnv unnamed{"TALLEMOR_STAND_IN_RECORD", std::nullopt};
  struct Case {
    const char* character;
    const char* password;
  };
  const Case cases[] = {
      {"Sir Lance a Lot", "p@ss \"quoted\" it's C:\\dir\\ \\\"x\\\" %PATH% *"},
      {"\xC3\x86rwyn \xC3\xA9\xE2\x80\x99\xE6\x9D\xB1", "ends with backslashes\\\\"},
      {"", ""},
      {"\"", "\\"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    start_client(request_with(cases[i].character, cases[i].password));
    // The client runs on its own after start_client returns, so the record has to be waited for.
    // Records pile up in one file, hence i + 1 of them after start number i.
    auto records = testing::stand_in_records_when_written(record, i + 1);
    // Ends the test here, since back() on an empty list would be undefined.
    ASSERT_EQ(records.size(), i + 1) << "the client did not record its start";
    const auto& last = records.back();
    // Compares the folders themselves and not their spelling, because Windows can name one folder
    // in several ways.
    EXPECT_TRUE(fs::equivalent(path_from_utf8(last["cwd"].get<std::string>()), client_folder)) << last["cwd"];
    EXPECT_EQ(last["args"].get<std::vector<std::string>>(),
              (std::vector<std::string>{path_to_utf8(client), "-u", cases[i].character, "-p", cases[i].password, "-d",
                                        "127.0.0.1", "-t", "7171", "-v", "36", "-m", "4", "-o", "524287", "-w",
                                        "1600", "-h", "1000"}));
  }
}

TEST_F(ClientStart, TheLauncherDoesNotWaitForTheClient) {
  fs::path release = dir / "release";
  // Set before the start, because the client takes over the launcher's environment when it is
  // created.
  ScopedEnv hold{"TALLEMOR_STAND_IN_WAIT_FOR", path_to_utf8(release)};
  ScopedEnv unnamed{"TALLEMOR_STAND_IN_RECORD", std::nullopt};

  start_client(request_with("Waiting", "pw"));
  // Returned while the client still waits for its release.
  EXPECT_FALSE(fs::exists(record));

  // Creating the file lets the client go on. This comes after start_client has returned, so the
  // record that follows shows a client outliving the call.
  testing::write_file(release, "");
  EXPECT_EQ(testing::stand_in_records_when_written(record, 1).size(), 1u);
}

// The second path does exist and ends in .exe, but Windows refuses to run plain text, so looking
// for the file beforehand would not be enough to report this case.
TEST_F(ClientStart, ClientThatCannotRunIsAnErrorNamingItsPath) {
  const fs::path missing = dir / path_from_utf8("No Such \xC3\x89lodie") / "qorvex.exe";
  const fs::path not_a_program = client_folder / "notes.exe";
  testing::write_file(not_a_program, "plain text, not a program");
  for (const fs::path& path : {missing, not_a_program}) {
    LaunchRequest request = request_with("Someone", "pw");
    request.client_path = path;
    try {
      start_client(request);
      // ADD_FAILURE lets the loop go on to the second path, where FAIL would leave the test.
      ADD_FAILURE() << "no exception for " << path_to_utf8(path);
    } catch (const ClientStartError& error) {
      EXPECT_NE(std::string(error.what()).find(path_to_utf8(path)), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tallemor

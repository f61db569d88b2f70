// `tallemor_launcher --repair` run as a real program: the progress window but
// no box, the one-line result on standard output, and the exit status telling
// whether the installation holds the archive's content.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_run_posix.h"
#include "temp_dir.h"
#include "update_publisher.h"

namespace tallemor::testing {
namespace {

namespace fs = std::filesystem;

class RepairCommandTest : public ::testing::Test {
 protected:
  RepairCommandTest()
      : world(patterned_bytes(1024 * 1024, 9)),
        publisher("1.0", zip_bytes({{"qorvex.exe", "stand-in client"}, {"data/world.bin", world}, {"readme.txt", "read me"}},
                                   temp / "build.zip")) {
    write_file(base / "launcher.properties", publisher.properties());
    write_file(base / "qorvex.exe", "stand-in client");
    write_file(base / "data" / "world.bin", world);
    write_file(base / "readme.txt", "read me");
    write_file(base / ".launcher_remote_version.txt", "1.0");
  }

  // The launcher finds its installation beside its program: a link to it, or
  // a copy, is run from the installation's folder.
  ProgramRun run_repair() {
    const auto program = base / "tallemor_launcher";
    if (!fs::exists(program)) {
      std::error_code no_link;
      fs::create_hard_link(TALLEMOR_LAUNCHER_PROGRAM, program, no_link);
      if (no_link) fs::copy_file(TALLEMOR_LAUNCHER_PROGRAM, program);
    }
    return run_program({program.string(), "--repair"});
  }

  TempDir temp;
  fs::path base = temp / "game";
  std::string world;
  UpdatePublisher publisher;
};

TEST_F(RepairCommandTest, PrintsTheResultAndExitsZeroOnceTheFilesAreWhole) {
  fs::remove(base / "data" / "world.bin");
  const ProgramRun repaired = run_repair();
  EXPECT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(repaired.out, "Repaired 1 of 3 game files.\n");
  EXPECT_EQ(read_file(base / "data" / "world.bin"), world);

  const ProgramRun again = run_repair();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "All 3 game files are intact.\n");
}

TEST_F(RepairCommandTest, ExitsOneWhenTheArchiveCannotBeRead) {
  fs::remove(base / "data" / "world.bin");
  write_file(base / "launcher.properties",
             "versionFileUrl=http://127.0.0.1:9/version.txt\ngameArchiveUrl=http://127.0.0.1:9/game.zip\n"
             "connectTimeout=2000\nreadTimeout=2000\n");
  const ProgramRun failed = run_repair();
  EXPECT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_THAT(failed.out, ::testing::StartsWith("Could not fetch remote version: "));
  EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(base / "data" / "world.bin"));
}

}  // namespace
}  // namespace tallemor::testing

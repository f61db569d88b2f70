// Block-level updates of a release whose large file is stored, made here
// (no publisher process), so they run on every platform: only a signed
// release read in place builds the file from chunks; a whole download, an
// unsigned archive and tables of a way of cutting this launcher doesn't know
// fetch it whole, and the file ends exact every time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_server.h"
#include "chunked_release.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "update_check.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::RangeAnswer;
using testing::read_file;
using testing::write_file;

constexpr std::size_t MiB = 1 << 20;
constexpr const char* LARGE = "data/world.pak";

enum class Fetch { Chunks, Whole };

struct StoredCase {
  const char* name;
  RangeAnswer answer;
  bool signed_by_a_listed_key;
  const char* algorithm;  // of the tables
  Fetch expected;
};
void PrintTo(const StoredCase& item, std::ostream* out) { *out << item.name; }

class ChunkedStoredUpdate : public ::testing::TestWithParam<StoredCase> {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  testing::TempDir dir_;
  testing::ArchiveServer server_;
};

TEST_P(ChunkedStoredUpdate, TheFileEndsExactAndTravelsByChunksOnlyWhenTheirTableIsTrusted) {
  const StoredCase& item = GetParam();
  const SecretKey key = SecretKey::generate();
  std::string properties = "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                           server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") + "\n";
  if (item.signed_by_a_listed_key) properties += "updatePublicKey=" + public_key_line(key.public_key()) + "\n";
  write_file(launcher() / "launcher.properties", properties);

  const std::string before = testing::patterned_bytes(12 * MiB + 17, 21);
  std::string after = before;
  after.replace(after.size() / 2, MiB, testing::patterned_bytes(MiB, 22));
  write_file(install() / LARGE, before);
  write_file(dir_ / "new.pak", after);
  ChunkedFiles chunked;
  chunked.parameters.algorithm = item.algorithm;
  chunked.files = {testing::stored_member_table(LARGE, dir_ / "new.pak")};
  const std::string archive =
      testing::release_with_tables({{LARGE, after, true}, {"version.txt", "2.0"}}, chunked, key);

  server_.set_answer(item.answer);
  server_.publish("2.0", {archive, "\"2\"", ""});
  const UpdateResult result = check_and_apply_update(launcher(), nullptr);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(read_file(install() / LARGE) == after);
  EXPECT_EQ(read_file(install() / "version.txt"), "2.0");
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  if (item.expected == Fetch::Chunks) {
    EXPECT_LT(server_.bytes_sent(), after.size() / 3);
  } else {
    EXPECT_GE(server_.bytes_sent(), after.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedStoredUpdate,
    ::testing::Values(StoredCase{"SignedReadInPlace", RangeAnswer::Honours, true, "gear-1", Fetch::Chunks},
                      StoredCase{"SignedDownloadedWhole", RangeAnswer::IgnoresRanges, true, "gear-1", Fetch::Whole},
                      // Nothing vouches for an unsigned archive's tables.
                      StoredCase{"UnsignedReadInPlace", RangeAnswer::Honours, false, "gear-1", Fetch::Whole},
                      // A later publisher's way of cutting: the release is taken, its tables are not.
                      StoredCase{"UnknownWayOfCutting", RangeAnswer::Honours, true, "gear-2", Fetch::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor

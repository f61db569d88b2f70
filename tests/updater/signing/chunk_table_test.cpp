/*
 * Exercises the JSON chunk tables from writing to use: tables are serialised, parsed back
 * strictly, carried inside the release extension and compared with the facts a ZIP directory gives
 * about a member. One valid three-chunk table is the base for most cases, and each refusal case
 * changes it and expects an error whose text names the fault. Matching on the text matters,
 * because an edit can break more than one rule and the test must show which one was reported. The
 * parser judges a table by itself; check_against_member then needs the member's size, stored size
 * and method.
 */
#include "chunk_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "encoded_text.h"
#include "release_extension.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

constexpr std::uint64_t MIN = GEAR_1_CHUNKING.min;
constexpr std::uint64_t MAX = GEAR_1_CHUNKING.max;

// Hashes the decimal text of the seed, so different seeds give different well-formed hashes
// without building any chunk content.
Blake2b256 hash_of(int seed) { return blake2b_256(std::to_string(seed)); }

// Three chunks of a Deflate member: 300 KiB, 1 MiB, 10 bytes.
ChunkTable sample_table(const std::string& name = "data/world.pak") {
  // Each row is offset, length, hash, stored offset. Offsets run on without gaps: 0 + 307200 =
  // 307200, then 307200 + 1048576 = 1355776. The last chunk may be shorter than the minimum, hence
  // 10 bytes. Stored offsets start at 0 and rise strictly, but needn't match the content offsets,
  // since they count compressed bytes.
  return {name,
          {{0, 300u << 10, hash_of(1), 0},
           {300u << 10, 1u << 20, hash_of(2), 100000},
           {(300u << 10) + (1u << 20), 10, hash_of(3), 400000}}};
}

// 307200 + 1048576 + 10 = 1355786, the number the size messages below are matched against.
constexpr std::uint64_t SAMPLE_SIZE = (300u << 10) + (1u << 20) + 10;

// Method 8 is Deflate in the ZIP format; method 0, used by the next helper, is stored, where both
// sizes are equal.
ZipMemberStat deflated(std::uint64_t size, std::uint64_t compressed) {
  return {.size = size, .compressed_size = compressed, .crc = 0, .compression = 8, .encrypted = false};
}
ZipMemberStat stored(std::uint64_t size) {
  return {.size = size, .compressed_size = size, .crc = 0, .compression = 0, .encrypted = false};
}

// Goes through the real serialiser, so the cases start from a document the parser accepts and only
// the edit can cause the refusal.
json sample_document() {
  ChunkedFiles chunked;
  chunked.files = {sample_table()};
  return json::parse(serialise_chunked_files(chunked));
}

TEST(ChunkTable, SerialisesCompactlyAndReadsBackTheSame) {
  ChunkedFiles chunked;
  // Given in reverse name order on purpose: the written text must list a/first.pak first, so
  // output doesn't depend on the order of insertion.
  chunked.files = {sample_table("z/last.pak"), sample_table("a/first.pak")};
  const std::string text = serialise_chunked_files(chunked);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const ChunkedFiles read = parse_chunked_files(text);
  EXPECT_EQ(read.parameters, GEAR_1_CHUNKING);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0], sample_table("a/first.pak"));
  EXPECT_EQ(read.files[1], sample_table("z/last.pak"));
  ASSERT_NE(read.find("z/last.pak"), nullptr);
  EXPECT_EQ(read.find("z/last.pak")->size(), SAMPLE_SIZE);
  EXPECT_EQ(read.find("missing"), nullptr);
  // Writing what was read must give the same bytes, not merely equal JSON.
  EXPECT_EQ(serialise_chunked_files(read), text);

  // The shape a launcher of another make reads.
  const json document = json::parse(text);
  EXPECT_EQ(document["parameters"],
            json::parse(R"({"algorithm": "gear-1", "min": 262144, "average": 1048576, "max": 4194304})"));
  EXPECT_EQ(document["files"][0]["name"], "a/first.pak");
  EXPECT_EQ(document["files"][0]["chunks"][1], json::array({307200, 1048576, to_hex(hash_of(2)), 100000}));
}

// Each case spoils the sample document one way; the reason must say what.
struct Spoiled {
  // Also becomes the test's name through the lambda at the end of the suite, so it must be unique
  // and made of letters, digits or underscores.
  const char* what;
  std::function<void(json&)> spoil;
  const char* reason;
};

class ChunkTableRefuses : public ::testing::TestWithParam<Spoiled> {};

TEST_P(ChunkTableRefuses, ADocumentThatIsNotATable) {
  json document = sample_document();
  GetParam().spoil(document);
  try {
    // dump() writes object keys in alphabetical order, so "files" comes before "parameters" here.
    // The length limits must still be enforced when the parameters arrive after the rows they
    // govern.
    parse_chunked_files(document.dump());
    FAIL() << "accepted";
  } catch (const ChunkTableError& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
  }
}

// Returns a reference into the document, so assigning through it edits the document itself.
json& row(json& document, int index) { return document["files"][0]["chunks"][index]; }

// Position cases sit one byte off: row 1 starts at 307199 instead of 307200 (overlap), row 2 at
// 1355777 instead of 1355776 (gap). BelowMinimum also leaves a gap before row 1, yet the length
// must be the reason reported. AboveMaximum and LastEmpty use the last row, which is excused from
// the minimum but not from the maximum or from holding at least one byte. HugeOffset is 2^53, the
// first value refused as too large for JSON numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkTableRefuses,
    ::testing::Values(
        Spoiled{"NotAnObject", [](json& d) { d = json::array(); }, "are not a JSON object"},
        Spoiled{"UnknownField", [](json& d) { d["extra"] = 1; }, "unknown field \"extra\""},
        Spoiled{"NoFiles", [](json& d) { d.erase("files"); }, "no \"files\""},
        Spoiled{"OtherAlgorithm", [](json& d) { d["parameters"]["algorithm"] = "gear-2"; },
                "chunking parameters this launcher does not know"},
        Spoiled{"OtherAverage", [](json& d) { d["parameters"]["average"] = 2097152; },
                "chunking parameters this launcher does not know"},
        Spoiled{"NegativeMinimum", [](json& d) { d["parameters"]["min"] = -1; }, "not a whole number"},
        Spoiled{"UnknownFileField", [](json& d) { d["files"][0]["size"] = 5; }, "unknown field \"size\""},
        Spoiled{"EmptyName", [](json& d) { d["files"][0]["name"] = ""; }, "empty name"},
        Spoiled{"FolderName", [](json& d) { d["files"][0]["name"] = "data/"; }, "the folder 'data/'"},
        Spoiled{"BackslashName", [](json& d) { d["files"][0]["name"] = "data\\x.pak"; }, "backslash"},
        Spoiled{"NoChunks", [](json& d) { d["files"][0]["chunks"] = json::array(); }, "no chunks"},
        Spoiled{"ListedTwice", [](json& d) { d["files"].push_back(d["files"][0]); }, "list 'data/world.pak' twice"},
        Spoiled{"RowOfThree", [](json& d) { row(d, 0).erase(3); }, "not [offset, length, hash, stored offset]"},
        Spoiled{"RowAnObject", [](json& d) { row(d, 0) = json::object(); }, "not [offset, length, hash, stored offset]"},
        Spoiled{"FractionalLength", [](json& d) { row(d, 0)[1] = 307200.5; }, "length that is not a whole number"},
        Spoiled{"HugeOffset", [](json& d) { row(d, 1)[0] = 9007199254740992ull; }, "larger than JSON numbers hold"},
        Spoiled{"CapitalHex",
                [](json& d) {
                  std::string hex = row(d, 0)[2];
                  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  // hex is a copy, so the capitals must be written back. The length stays 64,
                  // leaving case as the only fault.
                  row(d, 0)[2] = hex;
                },
                "64 lowercase hexadecimal digits"},
        Spoiled{"ShortHex", [](json& d) { row(d, 0)[2] = "abcd"; }, "64 lowercase hexadecimal digits"},
        Spoiled{"EmptyHex", [](json& d) { row(d, 0)[2] = ""; }, "64 lowercase hexadecimal digits"},
        Spoiled{"NotFromZero", [](json& d) { row(d, 0)[0] = 1; }, "contiguous from 0"},
        Spoiled{"Overlapping", [](json& d) { row(d, 1)[0] = 307199; }, "contiguous from 0"},
        Spoiled{"Gap", [](json& d) { row(d, 2)[0] = 1355777; }, "contiguous from 0"},
        Spoiled{"BelowMinimum", [](json& d) { row(d, 0)[1] = MIN - 1; }, "outside the parameters'"},
        Spoiled{"AboveMaximum", [](json& d) { row(d, 2)[1] = MAX + 1; }, "outside the parameters'"},
        Spoiled{"LastEmpty", [](json& d) { row(d, 2)[1] = 0; }, "outside the parameters'"},
        Spoiled{"StoredNotFromZero", [](json& d) { row(d, 0)[3] = 7; }, "stored offset 7 is not 0"},
        Spoiled{"StoredStandingStill", [](json& d) { row(d, 2)[3] = 100000; },
                "stored offset 100000 does not follow"},
        Spoiled{"StoredGoingBack", [](json& d) { row(d, 2)[3] = 5; }, "does not follow"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ChunkTable, RefusesTextThatIsNotJsonOrNamesAFieldTwice) {
  EXPECT_THROW(parse_chunked_files(""), ChunkTableError);
  EXPECT_THROW(parse_chunked_files("{\"parameters\": "), ChunkTableError);
  const std::string text = serialise_chunked_files({});
  // A json object can't hold one key twice, so the duplicate is spliced into the text. Dropping
  // the last character removes the closing brace, which works only because the serialiser ends
  // without a newline.
  const std::string twice = text.substr(0, text.size() - 1) + ",\"files\":[]}";
  try {
    parse_chunked_files(twice);
    FAIL() << "accepted";
  } catch (const ChunkTableError& error) {
    EXPECT_THAT(error.what(), HasSubstr("\"files\" twice"));
  }
}

// Refused while it is read, before the rows past the bound are held.
TEST(ChunkTable, ABoundOnChunksPerTable) {
  // Rows are valid whatever the count: each has the minimum length, starts where the previous one
  // ended and has a stored offset one higher. Row 2, for example, is offset 524288, length 262144,
  // stored offset 2. Only the bound can therefore refuse the text.
  const auto text_with_rows = [](std::size_t count) {
    std::string text = R"({"parameters":{"algorithm":"gear-1","min":262144,"average":1048576,"max":4194304},)"
                       R"("files":[{"name":"big.pak","chunks":[)";
    const std::string hash = to_hex(hash_of(0));
    for (std::size_t i = 0; i < count; ++i) {
      text += (i > 0 ? ",[" : "[") + std::to_string(i * MIN) + ",262144,\"" + hash + "\"," + std::to_string(i) + "]";
    }
    return text + "]}]}";
  };
  // A small bound shows the count; the real one only takes longer to reach.
  try {
    parse_chunked_files(text_with_rows(6), 5);
    FAIL() << "accepted";
  } catch (const ChunkTableError& error) {
    EXPECT_THAT(error.what(), HasSubstr("more than 5 chunks for one file"));
  }
  // The bound is inclusive: five rows pass with a limit of 5, and the sixth is refused.
  EXPECT_EQ(parse_chunked_files(text_with_rows(5), 5).files.front().chunks.size(), 5u);
}

// The tables travel under "chunked" in the release extension, read by the
// same strict parser.
TEST(ChunkTable, TheReleaseExtensionCarriesThem) {
  ChunkedFiles chunked;
  chunked.files = {sample_table()};
  const ReleaseExtension extension{.channel = "test", .chunked = chunked};
  const std::string text = serialise_release_extension(extension);
  EXPECT_EQ(parse_release_extension(text), extension);
  EXPECT_EQ(json::parse(text)["chunked"], json::parse(serialise_chunked_files(chunked)));
  // The only newline is the final character, unlike the bare chunk text, which has none.
  EXPECT_EQ(text.find('\n'), text.size() - 1);

  json document = json::parse(text);
  // Row 1 should start at 307200. The error must carry both the extension's own wording and the
  // parser's reason, so the cause isn't lost in rethrowing.
  document["chunked"]["files"][0]["chunks"][1][0] = 5;
  try {
    parse_release_extension(document.dump());
    FAIL() << "accepted";
  } catch (const ReleaseExtensionError& error) {
    EXPECT_THAT(error.what(), HasSubstr("holds chunk tables the launcher can't use"));
    EXPECT_THAT(error.what(), HasSubstr("contiguous from 0"));
  }
  // Without tables the extension is what it was.
  EXPECT_EQ(parse_release_extension(serialise_release_extension({.channel = "test", .chunked = {}})).chunked,
            std::nullopt);
}

struct MemberCase {
  const char* what;
  ChunkTable table;
  ZipMemberStat member;
  const char* reason;  // nullptr: it describes the member
};

class ChunkTableAgainstMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ChunkTableAgainstMember, ChecksTheDirectorysFacts) {
  const auto& test = GetParam();
  if (test.reason == nullptr) {
    EXPECT_NO_THROW(check_against_member(test.table, test.member));
    return;
  }
  try {
    check_against_member(test.table, test.member);
    FAIL() << "accepted";
  } catch (const ChunkTableError& error) {
    EXPECT_THAT(error.what(), HasSubstr(test.reason));
    EXPECT_THAT(error.what(), HasSubstr("'data/world.pak'"));
  }
}

ChunkTable stored_table() {
  ChunkTable table = sample_table();
  // Stored content isn't compressed, so a chunk lies at the same position in the stored bytes as
  // in the content.
  for (auto& chunk : table.chunks) chunk.stored_offset = chunk.offset;
  return table;
}

// The last sample chunk starts at stored offset 400000, so a stored size of 400001 is the smallest
// that passes and 400000 is refused. Size mismatches are tried one byte either way, 1355787 and
// 1355785 against the table's 1355786. With Deflate offsets on a stored member, row 1 claims
// 100000 where only 307200 would do.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkTableAgainstMember,
    ::testing::Values(
        MemberCase{"Deflated", sample_table(), deflated(SAMPLE_SIZE, 400001), nullptr},
        MemberCase{"Stored", stored_table(), stored(SAMPLE_SIZE), nullptr},
        MemberCase{"SizeShort", sample_table(), deflated(SAMPLE_SIZE + 1, 500000), "adds up to 1355786 bytes"},
        MemberCase{"SizeLong", sample_table(), deflated(SAMPLE_SIZE - 1, 500000), "but the member holds 1355785"},
        MemberCase{"StoredOffsetAtTheEnd", sample_table(), deflated(SAMPLE_SIZE, 400000),
                   "start at 400000, past the member's 400000 stored bytes"},
        MemberCase{"StoredOffsetPastTheEnd", sample_table(), deflated(SAMPLE_SIZE, 1000), "past the member's"},
        MemberCase{"StoredMemberWithDeflateOffsets", sample_table(), stored(SAMPLE_SIZE), "elsewhere in a stored member"},
        MemberCase{"StoredMemberOfOtherStoredSize", stored_table(),
                   {.size = SAMPLE_SIZE, .compressed_size = SAMPLE_SIZE + 9, .compression = 0},
                   "stored size is not its size"},
        MemberCase{"OtherMethod", sample_table(), {.size = SAMPLE_SIZE, .compressed_size = 500000, .compression = 14},
                   "compressed with LZMA"},
        MemberCase{"Encrypted", sample_table(),
                   {.size = SAMPLE_SIZE, .compressed_size = 500000, .compression = 8, .encrypted = true},
                   "encrypted member"},
        MemberCase{"NoChunks", ChunkTable{"data/world.pak", {}}, deflated(0, 2), "has no chunks"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tallemor

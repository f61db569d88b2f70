// Keys and signatures exchanged with the real minisign program, both ways.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "blake2b_hasher.h"
#include "encoded_text.h"
#include "minisign_keys.h"
#include "minisign_signature.h"
#include "program_run_posix.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// The view's length is passed along with its pointer, so a password needs no terminating null, and
// an empty view gives a password of zero bytes.
SecretBytes password_of(std::string_view text) {
  return SecretBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Runs the installed minisign program against the updater's own key and signature code. Each test
// works inside its own temporary folder, since GoogleTest builds a new fixture object for each
// one.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here, and not in a helper, keeps the test body from running at all, so a machine
    // without the program reports a skip and no failure.
    if (!testing::program_on_path("minisign")) GTEST_SKIP() << "the minisign program is not installed";
  }

  // minisign -G: a key pair, with a password when one is given (minisign
  // reads it, twice, from standard input when that is no terminal).
  void minisign_key_pair(const std::string& name, const std::string& password) {
    std::vector<std::string> command{"minisign", "-G", "-p", path(name + ".pub"), "-s", path(name + ".key")};
    // Without -W minisign would ask for a password even when the test wants none.
    if (password.empty()) command.push_back("-W");
    const auto run = run_program(command, password + "\n" + password + "\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  TempDir dir;
};

TEST_F(Minisign, ItsKeysWithoutPasswordAreRead) {
  minisign_key_pair("plain", "");
  const SecretKey key = SecretKey::parse(read_file(dir / "plain.key"), SecretBytes());
  EXPECT_EQ(key.public_key(), parse_public_key(read_file(dir / "plain.pub")));
  // minisign prints the id as a plain hexadecimal number, without leading zeros.
  std::string id = key_id_text(key.id());
  // Strips the leading zeros: "00000000000000A1" becomes "A1". For an id of sixteen zeros nothing
  // is found and the position is npos, so the minimum stops at size - 1 and one "0" stays.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  // The words before the id and the newline behind it pin both of its ends, so a match on part of
  // a longer number can't pass.
  EXPECT_THAT(read_file(dir / "plain.pub"), HasSubstr("minisign public key " + id + "\n"));
}

TEST_F(Minisign, ItsKeysWithPasswordOpenOnlyWithIt) {
  minisign_key_pair("locked", "open sesame");
  const std::string text = read_file(dir / "locked.key");
  EXPECT_TRUE(secret_key_is_encrypted(text));
  EXPECT_EQ(SecretKey::parse(text, password_of("open sesame")).public_key(),
            parse_public_key(read_file(dir / "locked.pub")));
  // One character more than the real password, so a reader that compared or used just a prefix
  // would be caught.
  EXPECT_THROW(SecretKey::parse(text, password_of("open sesame!")), WrongPasswordError);
}

TEST_F(Minisign, ItsSignaturesVerifyInBothAlgorithms) {
  minisign_key_pair("signer", "");
  const std::string message = testing::patterned_bytes(5000, 8);
  testing::write_file(dir / "manifest.json", message);
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool prehashed;
  };
  // The first case passes no option and relies on the program's default algorithm; the second asks
  // for the older one, which signs the message itself and not its hash.
  for (const auto& c : std::vector<Case>{{"prehashed (default)", {}, true}, {"legacy (-l)", {"-l"}, false}}) {
    SCOPED_TRACE(c.what);
    // Both rounds write to the same path. With the first signature gone, the second round can't
    // read it by mistake.
    std::filesystem::remove(dir / "manifest.json.minisig");
    std::vector<std::string> command{"minisign", "-S", "-s", path("signer.key"), "-m", path("manifest.json"),
                                     "-t", "release 5 sequence 5"};
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    const auto run = run_program(command);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string signature = read_file(dir / "manifest.json.minisig");
    EXPECT_EQ(parse_signature(signature).prehashed, c.prehashed);

    const std::vector<PublicKey> keys{parse_public_key(read_file(dir / "signer.pub"))};
    const SignatureCheck check = verify_signature(message, signature, keys);
    EXPECT_TRUE(check.valid()) << check.reason;
    EXPECT_EQ(check.trusted_comment, "release 5 sequence 5");
    // The signature and its key id are untouched, so the key is still found and the refusal must
    // come from the content, now 5001 bytes and not 5000.
    EXPECT_THAT(verify_signature(message + "x", signature, keys).reason, HasSubstr("does not match the signed content"));
  }
}

TEST_F(Minisign, VerifiesOurSignaturesAndSignsWithOurKeys) {
  const SecretKey key = SecretKey::generate();
  write_new_key_files(dir / "ours.pub", dir / "ours.key", key, password_of("pass phrase"));
  const std::string message = "{\"format\": 1}\n";
  testing::write_file(dir / "manifest.json", message);

  // Ours signs, minisign verifies: the signature and the trusted comment.
  testing::write_file(dir / "manifest.json.minisig", sign_message(message, key, "release 6 sequence 6"));
  // No signature path is given: minisign looks for the message's name with ".minisig" added, which
  // is why the signature was written under that name.
  const auto verified = run_program({"minisign", "-V", "-p", path("ours.pub"), "-m", path("manifest.json")});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_THAT(verified.out, HasSubstr("release 6 sequence 6"));

  // minisign opens our encrypted key with its password and signs with it.
  std::filesystem::remove(dir / "manifest.json.minisig");
  // Shows that the key file really is locked to minisign. Without this run, the success below
  // could also come from a key that opens with any input.
  const auto wrong = run_program({"minisign", "-S", "-s", path("ours.key"), "-m", path("manifest.json")}, "nope\n");
  EXPECT_NE(wrong.exit_code, 0);
  const auto signed_run =
      run_program({"minisign", "-S", "-s", path("ours.key"), "-m", path("manifest.json")}, "pass phrase\n");
  ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
  // The old signature was removed before the two runs, so this one can only be minisign's. It is
  // checked against the key in memory, which shows that the secret key survived the trip through
  // the file.
  const SignatureCheck check = verify_signature(message, read_file(dir / "manifest.json.minisig"), {key.public_key()});
  EXPECT_TRUE(check.valid()) << check.reason;
}

TEST(Blake2b256File, MatchesCoreutilsB2sum) {
  if (!testing::program_on_path("b2sum")) GTEST_SKIP() << "b2sum is not installed";
  TempDir dir;
  // Empty input, a single byte, exactly one 128-byte BLAKE2b block, and a long input ending in a
  // partial block: 1000003 is 7812 blocks and 67 bytes. Padding and block limits are where hash
  // code tends to differ.
  for (std::size_t size : {0ul, 1ul, 128ul, 1000003ul}) {
    const std::string content = testing::patterned_bytes(size, static_cast<unsigned>(size));
    testing::write_file(dir / "file", content);
    // b2sum takes the digest length in bits. Its default is 512, and a shorter BLAKE2b digest is
    // no prefix of a longer one, so the length must be given.
    const auto run = run_program({"b2sum", "-l", "256", (dir / "file").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // 256 bits are 64 hexadecimal digits; the file name that b2sum prints after them is cut off.
    EXPECT_EQ(run.out.substr(0, 64), to_hex(blake2b_256(content))) << size;
  }
}

}  // namespace
}  // namespace tallemor

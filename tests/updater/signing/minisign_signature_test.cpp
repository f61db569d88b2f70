/*
 * Signs short messages with new keys and checks what verify_signature accepts, which reason it
 * gives when it refuses, and which listed key it names. A signature is text of four lines: an
 * untrusted comment, the signature, the trusted comment and a global signature over the last two.
 * The tests split a valid one into these lines, alter or drop one, and join them again, so a
 * refusal can be traced to a single change. Verification reports failure through its result, while
 * signing throws KeyError for a comment it can't use.
 */
#include "minisign_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoded_text.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;

// Splits at newlines and drops them. The newline that ends the text adds no empty line: "a\nb\n"
// gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Undoes lines_of: each line gets its newline back, the last one too, so unchanged lines give the
// signature's text again.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(MinisignSignature, SignsWithThePrehashedAlgorithmAndVerifies) {
  const SecretKey key = SecretKey::generate();
  const std::string message = "the manifest\n";
  const std::string signature = sign_message(message, key, "release 1.0 sequence 7");
  const MinisignSignature parsed = parse_signature(signature);
  EXPECT_TRUE(parsed.prehashed);
  EXPECT_EQ(parsed.key_id, key.id());
  EXPECT_EQ(parsed.trusted_comment, "release 1.0 sequence 7");

  const SignatureCheck check = verify_signature(message, signature, {key.public_key()});
  EXPECT_TRUE(check.valid()) << check.reason;
  EXPECT_EQ(check.trusted_comment, "release 1.0 sequence 7");
  // Windows line ends, as an editor or a transfer may leave them, change nothing signed.
  std::string crlf;
  for (const auto& line : lines_of(signature)) crlf += line + "\r\n";
  EXPECT_TRUE(verify_signature(message, crlf, {key.public_key()}).valid());
}

TEST(MinisignSignature, CommentsMustBeSingleLines) {
  const SecretKey key = SecretKey::generate();
  // The format finds its parts by line, so a break inside a comment would push the lines behind it
  // out of place. The newline is tried in the trusted comment and the carriage return in the other
  // one.
  EXPECT_THROW(sign_message("m", key, "two\nlines"), KeyError);
  EXPECT_THROW(sign_message("m", key, "fine", "two\rlines"), KeyError);
}

TEST(MinisignSignature, NamesWhyASignatureDoesNotVerify) {
  const SecretKey key = SecretKey::generate();
  const SecretKey other = SecretKey::generate();
  const std::string message = "{\"format\": 1}\n";
  const std::string signature = sign_message(message, key, "release 2 sequence 2");
  const auto lines = lines_of(signature);
  // Works on a copy, so each case differs from the valid signature in the one line it names.
  auto with_line = [&](std::size_t index, const std::string& replacement) {
    auto copy = lines;
    copy[index] = replacement;
    return joined(copy);
  };
  // The signature bytes of `other` under `key`'s id: same id, wrong key.
  const std::string forged_line = [&] {
    auto bytes = *from_base64(lines_of(sign_message(message, other, "x"))[1]);
    // The id starts behind the two algorithm bytes. With the listed id in place the key lookup
    // succeeds, and the signature itself has to fail.
    std::copy(key.id().begin(), key.id().end(), bytes.begin() + 2);
    return to_base64(bytes);
  }();

  struct Case {
    const char* what;
    std::string message;
    std::string signature;
    std::vector<PublicKey> keys;
    std::string reason;
  };
  // A signer whose id isn't listed is refused at the lookup, a listed id with the wrong key at the
  // signature. The edited comment leaves the content's signature good and fails on the global one,
  // hence its own reason. The line cut to 40 characters is still valid base64 but gives 30 bytes
  // where 74 are needed, so its length gives it away.
  const std::vector<Case> cases{
      {"content changed", message + " ", signature, {key.public_key()}, "does not match the signed content"},
      {"another key", message, sign_message(message, other, "c"), {key.public_key()}, "matches no listed key"},
      {"another key under the listed id", message, with_line(1, forged_line), {key.public_key()},
       "does not match the signed content"},
      {"trusted comment edited", message, with_line(2, "trusted comment: release 3 sequence 3"), {key.public_key()},
       "trusted comment was changed"},
      {"truncated", message, signature.substr(0, signature.size() / 2), {key.public_key()}, "damaged"},
      {"signature line cut short", message, with_line(1, lines[1].substr(0, 40)), {key.public_key()}, "damaged"},
      {"global signature missing", message, joined({lines[0], lines[1], lines[2]}), {key.public_key()}, "damaged"},
      {"no untrusted comment", message, with_line(0, "comment: x"), {key.public_key()}, "damaged"},
      {"unknown algorithm", message,
       with_line(1, [&] {
         auto bytes = *from_base64(lines[1]);
         // Changes the second algorithm letter and leaves the id alone, so the unknown algorithm
         // is what gets reported.
         bytes[1] = 'X';
         return to_base64(bytes);
       }()),
       {key.public_key()}, "unknown signature algorithm"},
      {"empty", message, "", {key.public_key()}, "damaged"},
      {"no keys", message, signature, {}, "no public key is listed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SignatureCheck check = verify_signature(c.message, c.signature, c.keys);
    EXPECT_FALSE(check.valid());
    EXPECT_THAT(check.reason, HasSubstr(c.reason));
  }
}

TEST(MinisignSignature, AnyListedKeyVerifiesAndTheCheckSaysWhich) {
  const SecretKey old_key = SecretKey::generate();
  const SecretKey new_key = SecretKey::generate();
  // The order here fixes the indexes expected below: 0 for the old key, 1 for the new one.
  const std::vector<PublicKey> both{old_key.public_key(), new_key.public_key()};
  const std::string message = "rotated";
  const SignatureCheck by_new = verify_signature(message, sign_message(message, new_key, "n"), both);
  // Stops the test on a failed check, before the optional key index is dereferenced.
  ASSERT_TRUE(by_new.valid()) << by_new.reason;
  EXPECT_EQ(*by_new.key_index, 1u);
  const SignatureCheck by_old = verify_signature(message, sign_message(message, old_key, "o"), both);
  ASSERT_TRUE(by_old.valid()) << by_old.reason;
  EXPECT_EQ(*by_old.key_index, 0u);
}

}  // namespace
}  // namespace tallemor

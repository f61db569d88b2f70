/*
 * Turns freshly generated keys into minisign text and reads them back: public key lines, whole
 * files, comma-separated lists, and secret key files with and without a password. The refusal
 * tests decode the valid text, damage it at a chosen place, encode it again and look for a phrase
 * in the KeyError that follows, so those phrases are part of what is held fixed here. The final
 * test goes through the disk and checks that a pair of key files is written together or not at
 * all.
 */
#include "minisign_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "encoded_text.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

SecretBytes password_of(std::string_view text) {
  return SecretBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A public key line whose bytes are changed by `edit` before encoding.
std::string edited_key_line(const PublicKey& key, const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  // The line was encoded just now, so decoding it must succeed and the optional is used without a
  // check.
  auto bytes = *from_base64(public_key_line(key));
  edit(bytes);
  return to_base64(bytes);
}

TEST(PublicKeyText, ReadsTheKeyLineAndWholeFilesInEveryLineEnding) {
  const PublicKey key = SecretKey::generate().public_key();
  const std::string line = public_key_line(key);
  const std::string file = public_key_file_text(key);
  std::string crlf_file;
  // Puts a carriage return before each newline, so "a\n" becomes "a\r\n" and the rest stays as it
  // was.
  for (char c : file) {
    if (c == '\n') crlf_file += '\r';
    crlf_file += c;
  }
  // The bare line, the line with spaces around it, the file with its comment, the same file with
  // Windows line ends, and the file between blank lines must all give one and the same key.
  for (const std::string& text : {line, "  " + line + "\n", file, crlf_file, "\n" + file + "\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_public_key(text), key);
  }
  // The file's comment shows the id in the form key_id_text gives, so a person can match a file to
  // a key by eye.
  EXPECT_THAT(file, HasSubstr(key_id_text(key.id)));
}

TEST(PublicKeyText, RefusesWhatIsNoPublicKeyWithTheReason) {
  const PublicKey key = SecretKey::generate().public_key();
  const std::string line = public_key_line(key);
  struct Case {
    std::string text;
    std::string reason;
  };
  // The damaged lines stay valid base64, so they get past decoding and reach the check they are
  // meant for. 42 bytes are 56 characters; with four characters cut off, 39 bytes are left, and
  // the added zero makes 43. Byte 1 is the second letter of the algorithm mark, which stands
  // before the key id.
  const std::vector<Case> cases{
      {"", "is empty"},
      {"untrusted comment: nothing after\n", "is empty"},
      {"not base64 at all!", "not base64"},
      {line.substr(0, line.size() - 4), "bytes instead of 42"},
      {edited_key_line(key, [](auto& bytes) { bytes.push_back(0); }), "bytes instead of 42"},
      {edited_key_line(key, [](auto& bytes) { bytes[1] = 'D'; }), "not an Ed25519 key"},
      {public_key_file_text(key) + line + "\n", "more than one line"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    try {
      parse_public_key(text);
      // Reached when nothing was thrown. An exception of another type isn't caught here and fails
      // the test through GoogleTest.
      ADD_FAILURE() << "accepted";
    } catch (const KeyError& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
}

TEST(PublicKeyList, ReadsKeysSeparatedByCommasAndNamesTheBadItem) {
  const PublicKey old_key = SecretKey::generate().public_key();
  const PublicKey new_key = SecretKey::generate().public_key();
  const std::string listed = " " + public_key_line(old_key) + " ,\t" + public_key_line(new_key) + " ";
  // The order of the list is kept, which matters because a signature check reports its key by
  // position.
  EXPECT_EQ(parse_public_key_list(listed), (std::vector<PublicKey>{old_key, new_key}));
  EXPECT_EQ(parse_public_key_list(public_key_line(new_key)), std::vector<PublicKey>{new_key});

  struct Case {
    std::string text;
    std::string reason;
  };
  // Items are counted from 1. Empty text counts as one empty item and not as a list without keys,
  // and a trailing comma starts a further item. With two trailing commas, items 2 and 3 are both
  // empty and the first of them is named.
  const std::vector<Case> cases{
      {"", "Public key 1 of the list is empty"},
      {public_key_line(old_key) + ",", "Public key 2 of the list is empty"},
      {public_key_line(old_key) + ",,", "Public key 2 of the list is empty"},
      {public_key_line(old_key) + ",RWQ", "Public key 2 of the list: The public key is not base64"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    try {
      parse_public_key_list(text);
      ADD_FAILURE() << "accepted";
    } catch (const KeyError& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
}

TEST(KeyIdText, IsTheLittleEndianNumberInCapitalHex) {
  // The last byte, 0x69, comes first in the text and 0x30 comes last. A byte below 0x10 keeps its
  // zero: 0x01 is written "01".
  EXPECT_EQ(key_id_text(KeyId{0x30, 0xb1, 0xd9, 0xcd, 0xd6, 0x01, 0x4f, 0x69}), "694F01D6CDD9B130");
}

TEST(SecretKeyFile, WithoutPasswordReadsBackTheSameKeyWhateverPasswordIsGiven) {
  const SecretKey key = SecretKey::generate();
  const SecretBytes text = secret_key_file_text(key, SecretBytes());
  EXPECT_FALSE(secret_key_is_encrypted(text.view()));
  // A password given for an unencrypted file is no error, so a caller may pass one without first
  // asking whether the file needs it.
  for (const char* password : {"", "ignored"}) {
    const SecretKey read = SecretKey::parse(text.view(), password_of(password));
    EXPECT_EQ(read.id(), key.id());
    EXPECT_EQ(read.bytes().view(), key.bytes().view());
    EXPECT_EQ(read.public_key(), key.public_key());
  }
}

TEST(SecretKeyFile, WithPasswordOpensOnlyWithThatPassword) {
  const SecretKey key = SecretKey::generate();
  const SecretBytes text = secret_key_file_text(key, password_of("correct horse"));
  EXPECT_TRUE(secret_key_is_encrypted(text.view()));
  EXPECT_THAT(std::string(text.view()), ::testing::Not(HasSubstr(to_base64(std::vector<std::uint8_t>(
                                            key.bytes().data(), key.bytes().data() + key.bytes().size())))));
  EXPECT_EQ(SecretKey::parse(text.view(), password_of("correct horse")).public_key(), key.public_key());
  // The trailing space counts: passwords are taken byte for byte and not trimmed.
  EXPECT_THROW(SecretKey::parse(text.view(), password_of("correct horse ")), WrongPasswordError);
  // An encrypted file opened with an empty password gives the same error type as a wrong password,
  // so callers can handle both in one place.
  EXPECT_THROW(SecretKey::parse(text.view(), SecretBytes()), WrongPasswordError);
}

TEST(SecretKeyFile, RefusesDamagedFilesWithTheReason) {
  const SecretKey key = SecretKey::generate();
  const SecretBytes text = secret_key_file_text(key, SecretBytes());
  // The first line with its newline, kept apart so that damaged key data can be put back under a
  // valid comment.
  const std::string comment(text.view().substr(0, text.view().find('\n') + 1));
  // What follows the comment, less the newline that ends the file; that newline is the 1
  // subtracted here.
  const auto bytes = *from_base64(text.view().substr(comment.size(), text.view().size() - comment.size() - 1));
  // Changes one byte in a fresh copy, so the cases don't add up, and leaves the checksum as it
  // was.
  auto edited = [&](std::size_t at, std::uint8_t value) {
    auto copy = bytes;
    copy[at] = value;
    return comment + to_base64(copy) + "\n";
  };
  struct Case {
    std::string text;
    std::string reason;
  };
  // In the 158 bytes, the algorithm mark is at 0, the password scheme at 2 and the checksum scheme
  // at 4, two bytes each; the key id ends at 61, the 64 key bytes start at 62 and the checksum
  // fills the last 32. The letters are replaced by fixed values, while the seed byte is random and
  // gets one bit flipped, which changes it whatever it was.
  const std::vector<Case> cases{
      {comment, "is empty"},
      {comment + "%%%%\n", "not base64"},
      {comment + to_base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1)) + "\n", "157 bytes instead of 158"},
      {edited(1, 'D'), "not hold an Ed25519 key"},
      {edited(2, 'X'), "unknown password scheme"},
      {edited(5, '3'), "checksum other than BLAKE2b"},
      // A byte of the seed: the checksum no longer matches.
      {edited(62, static_cast<std::uint8_t>(bytes[62] ^ 1)), "checksum does not match"},
  };
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(reason);
    try {
      SecretKey::parse(file, SecretBytes());
      ADD_FAILURE() << "accepted";
    } catch (const KeyError& error) {
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
}

TEST(SecretKeyFile, AZeroChecksumStillNeedsHalvesThatBelongTogether) {
  // Keys made without password by minisign 0.11 carry a zero checksum, so the
  // key itself must show damage: its second half is its public key.
  const SecretKey key = SecretKey::generate();
  const SecretBytes text = secret_key_file_text(key, SecretBytes());
  const std::string comment(text.view().substr(0, text.view().find('\n') + 1));
  auto bytes = *from_base64(text.view().substr(comment.size(), text.view().size() - comment.size() - 1));
  // The checksum is the last 32 bytes. With it zeroed the file must still be read, as the next
  // line checks.
  std::fill(bytes.end() - 32, bytes.end(), 0);
  EXPECT_EQ(SecretKey::parse(comment + to_base64(bytes) + "\n", SecretBytes()).public_key(), key.public_key());
  // Byte 40 of the 64 key bytes, so byte 8 of the second half, which starts at 32. The checksum is
  // still zero from above, which leaves the comparison of the two halves as the check that can
  // notice this.
  bytes[62 + 40] ^= 1;
  try {
    SecretKey::parse(comment + to_base64(bytes) + "\n", SecretBytes());
    ADD_FAILURE() << "accepted";
  } catch (const KeyError& error) {
    EXPECT_THAT(error.what(), HasSubstr("do not belong together"));
  }
}

TEST(KeyFiles, AreWrittenOnceAndNeverOverwritten) {
  TempDir dir;
  const SecretKey key = SecretKey::generate();
  write_new_key_files(dir / "release.pub", dir / "release.key", key, SecretBytes());
  EXPECT_EQ(parse_public_key(testing::read_file(dir / "release.pub")), key.public_key());
  EXPECT_EQ(SecretKey::parse(testing::read_file(dir / "release.key"), SecretBytes()).public_key(), key.public_key());
#ifndef _WIN32
  // The secret key may be read and written by its owner and by nobody else. The mask drops bits
  // such as set-user-id that aren't part of this rule.
  EXPECT_EQ(std::filesystem::status(dir / "release.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

  // A different key, so if either existing file were overwritten its text would change and the
  // comparisons at the end would show it.
  const SecretKey other = SecretKey::generate();
  const std::string public_before = testing::read_file(dir / "release.pub");
  const std::string secret_before = testing::read_file(dir / "release.key");
  // Either file existing refuses both, and leaves nothing new behind.
  EXPECT_THROW(write_new_key_files(dir / "release.pub", dir / "new.key", other, SecretBytes()), KeyError);
  // Above, the public file stood in the way; here it is the secret one. Trying both means that
  // whichever file is written first, the other one's refusal must leave no half of a pair behind.
  EXPECT_THROW(write_new_key_files(dir / "new.pub", dir / "release.key", other, SecretBytes()), KeyError);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.key"));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.pub"));
  EXPECT_EQ(testing::read_file(dir / "release.pub"), public_before);
  EXPECT_EQ(testing::read_file(dir / "release.key"), secret_before);
}

}  // namespace
}  // namespace tallemor

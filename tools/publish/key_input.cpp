#include "key_input.h"

#include <fstream>
#include <system_error>

#include "password_prompt.h"
#include "text.h"
#include "unbuffered_read.h"

namespace {

namespace fs = std::filesystem;

// Key files are a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t MAX_KEY_FILE = 64 * 1024;

std::uintmax_t checked_size(const fs::path& file, const std::string& what) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw tallemor::KeyError("The " + what + " '" + tallemor::path_to_utf8(file) + "' can't be read: " + error.message() + ".");
  if (size > MAX_KEY_FILE) throw tallemor::KeyError("'" + tallemor::path_to_utf8(file) + "' is too large to be a " + what + ".");
  return size;
}

// The secret key file's bytes, wiped after use. A stream would keep a copy
// in a buffer of its own that nothing wipes, so the file is read straight
// into them.
tallemor::SecretBytes read_secret_file(const fs::path& file) {
  // One byte more than a key file has, to tell a larger file by.
  tallemor::SecretBytes bytes(MAX_KEY_FILE + 1);
  std::size_t size = 0;
  try {
    size = read_unbuffered(file, {bytes.data(), bytes.size()});
  } catch (const std::system_error& error) {
    throw tallemor::KeyError("The secret key file '" + tallemor::path_to_utf8(file) + "' can't be read: " +
                             error.code().message() + ".");
  }
  if (size > MAX_KEY_FILE) {
    throw tallemor::KeyError("'" + tallemor::path_to_utf8(file) + "' is too large to be a secret key file.");
  }
  bytes.shrink_to(size);
  return bytes;
}

}  // namespace

std::string read_small_file(const fs::path& file, const std::string& what) {
  std::string text(checked_size(file, what), '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw tallemor::KeyError("The " + what + " '" + tallemor::path_to_utf8(file) + "' can't be read.");
  }
  return text;
}

std::vector<tallemor::PublicKey> public_keys_from_arguments(const std::vector<std::string>& values) {
  std::vector<tallemor::PublicKey> keys;
  for (const auto& value : values) {
    const fs::path file = tallemor::path_from_utf8(value);
    std::error_code error;
    try {
      if (fs::is_regular_file(file, error)) {
        keys.push_back(tallemor::parse_public_key(read_small_file(file, "public key file")));
      } else {
        auto listed = tallemor::parse_public_key_list(value);
        keys.insert(keys.end(), listed.begin(), listed.end());
      }
    } catch (const tallemor::KeyError& failure) {
      throw tallemor::KeyError("--public-key '" + value + "' is neither a public key file nor a public key: " +
                               failure.what());
    }
  }
  return keys;
}

tallemor::SecretKey load_secret_key(const fs::path& file) {
  const tallemor::SecretBytes text = read_secret_file(file);
  tallemor::SecretBytes password;
  if (tallemor::secret_key_is_encrypted(text.view())) {
    password = read_password("Password of the secret key: ", false);
  }
  return tallemor::SecretKey::parse(text.view(), password);
}

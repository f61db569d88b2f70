// tallemor_publish keygen --public-key PUB --secret-key SEC [--no-password]

#include <iostream>

#include "command_options.h"
#include "commands.h"
#include "minisign_keys.h"
#include "password_prompt.h"
#include "text.h"

// Both paths are settled before the password, and the password before the key, so a refused
// command line or path costs the user no typing. Only the public key and the key's id are printed.
int run_keygen(const std::vector<std::string>& arguments) {
  const CommandOptions options(arguments, {.positional_count = 0,
                                           .required = {"--public-key", "--secret-key"},
                                           .flags = {"--no-password"}});
  const auto public_file = tallemor::path_from_utf8(*options.value("--public-key"));
  const auto secret_file = tallemor::path_from_utf8(*options.value("--secret-key"));
  // Refused before a password is asked for; write_new_key_files checks again.
  for (const auto& file : {secret_file, public_file}) {
    // symlink_status looks at a link itself, so a link to nothing counts as existing too. A path
    // that can't be examined passes here and is left to write_new_key_files.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
      throw tallemor::KeyError("'" + tallemor::path_to_utf8(file) + "' exists already; a key file is never overwritten.");
    }
  }

  tallemor::SecretBytes password;
  if (!options.flag("--no-password")) {
    password = read_password("Password for the new secret key: ", true);
    // An empty password means an unencrypted key from here on, as the final message shows, so it
    // has to be asked for with the flag. A bare Enter at the Windows console arrives here as an
    // empty password.
    if (password.empty()) {
      throw tallemor::KeyError("The password is empty; use --no-password for a secret key without one.");
    }
  }
  const tallemor::SecretKey key = tallemor::SecretKey::generate();
  tallemor::write_new_key_files(public_file, secret_file, key, password);

  const tallemor::PublicKey public_key = key.public_key();
  std::cout << "Made key " << tallemor::key_id_text(key.id()) << ": public key in '"
            << tallemor::path_to_utf8(public_file) << "', secret key in '" << tallemor::path_to_utf8(secret_file)
            << "'" << (password.empty() ? " (no password)" : " (encrypted with the password)") << ".\n"
            << "For launcher.properties: updatePublicKey=" << tallemor::public_key_line(public_key) << "\n";
  return 0;
}

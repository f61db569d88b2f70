#pragma once
// Keys as the command line names them.

#include <filesystem>
#include <string>
#include <vector>

#include "minisign_keys.h"

// Each value is a .pub file's path or key text (a base64 key line, or several
// separated by commas as in updatePublicKey). Throws KeyError naming the value.
std::vector<tallemor::PublicKey> public_keys_from_arguments(const std::vector<std::string>& values);

// The secret key in `file`, asking for its password when it is encrypted.
// Throws KeyError (WrongPasswordError) or std::runtime_error.
tallemor::SecretKey load_secret_key(const std::filesystem::path& file);

// Reads a small file whole (a key or a signature); throws KeyError.
std::string read_small_file(const std::filesystem::path& file, const std::string& what);

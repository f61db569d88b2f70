#pragma once

#include <filesystem>

#include "account_directory.h"

namespace tallemor::reference {

// Adds the accounts of a seed file to `directory`. The file is a JSON object
// whose "accounts" list holds objects with "account_id", "email", either
// "password" (plain, hashed on loading) or "password_hash", and "characters"
// (rows as the service sends them). Throws std::runtime_error naming the file
// and the problem.
void load_seed_file(const std::filesystem::path& path, AccountDirectory& directory);

}  // namespace tallemor::reference

/*
 * Loads accounts from a JSON file into an AccountDirectory. The file is read whole, its outer
 * shape is checked once, and then each entry is checked and handed to add_account before the next
 * one is looked at. A bad entry therefore stops the load with the entries before it already added.
 */
#include "seed_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tallemor::reference {

void load_seed_file(const std::filesystem::path& path, AccountDirectory& directory) {
  const std::string where = "seed file " + path.string() + ": ";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(where + "cannot be read");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  // With exceptions turned off, malformed or empty text gives a discarded value, so bad syntax and
  // a wrong shape end in the same message below.
  const nlohmann::json seed = nlohmann::json::parse(text, nullptr, false);
  if (seed.is_discarded() || !seed.is_object() || !seed.contains("accounts") || !seed["accounts"].is_array()) {
    throw std::runtime_error(where + "must be a JSON object with an \"accounts\" list");
  }
  for (const auto& entry : seed["accounts"]) {
    // The id must be written as an integer: 7 passes, 7.0 and "7" do not.
    if (!entry.is_object() || !entry.contains("account_id") || !entry["account_id"].is_number_integer() ||
        !entry.contains("email") || !entry["email"].is_string()) {
      throw std::runtime_error(where + "every account needs a whole-number \"account_id\" and an \"email\"");
    }
    std::string secret;
    // "password_hash" wins when both fields are present; one that isn't a string is passed over in
    // favour of "password".
    if (entry.contains("password_hash") && entry["password_hash"].is_string()) {
      secret = entry["password_hash"].get<std::string>();
    } else if (entry.contains("password") && entry["password"].is_string()) {
      secret = entry["password"].get<std::string>();
    } else {
      throw std::runtime_error(where + "account " + entry["email"].get<std::string>() +
                               " needs a \"password\" or \"password_hash\"");
    }
    try {
      directory.add_account(entry["account_id"].get<std::int64_t>(), entry["email"].get<std::string>(), secret,
                            entry.value("characters", nlohmann::json::array()));
    } catch (const std::invalid_argument& problem) {
      throw std::runtime_error(where + problem.what());
    }
  }
}

}  // namespace tallemor::reference

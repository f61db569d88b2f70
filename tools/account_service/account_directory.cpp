/*
 * Keeps accounts and their character rows in memory and answers the launcher's requests against
 * them. Most requests go through authenticate first, then the operation's own checks, then the
 * change and a reply built from the new state; a password reset needs only an address. One mutex
 * guards the accounts, the id counter and the reset list, and the private helpers rely on their
 * caller holding it. Account pointers from find_account and authenticate point into accounts_, so
 * they must not outlive that lock: a later add_account can move the elements.
 */
#include "account_directory.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "clean_name.h"
#include "password_hash.h"
#include "text.h"

namespace tallemor::reference {

namespace {

using json = nlohmann::json;

constexpr const char* BAD_CREDENTIALS = "Invalid email or password.";

// A request that is well formed but breaks a rule still gets status 200, so the client has to read
// "ok" to learn the outcome.
ServiceReply refused(std::string message) { return {200, {{"ok", false}, {"message", std::move(message)}}}; }

ServiceReply bad_request(std::string error) { return {400, {{"ok", false}, {"error", std::move(error)}}}; }

// A text member of the request, or nothing when absent or not a text.
std::optional<std::string> text_member(const json& request, const char* name) {
  if (!request.is_object()) return std::nullopt;
  auto found = request.find(name);
  if (found == request.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Counts the bytes that don't have the UTF-8 continuation form 10xxxxxx. "é" is stored as C3 A9:
// C3 masks to C0 and counts, A9 masks to 80 and is skipped, which gives one.
std::size_t count_code_points(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte length equals the letter count here, because only single-byte ASCII letters pass. The
// explicit ranges keep the result independent of the locale.
bool valid_character_name(const std::string& name) {
  if (name.size() < 3 || name.size() > 16) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool looks_like_email(const std::string& text) {
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return false;
  const auto at = text.find('@');
  if (at == std::string::npos || at == 0) return false;
  const std::string domain = text.substr(at + 1);
  return !domain.empty() && domain.find('.') != std::string::npos && domain.find('@') == std::string::npos;
}

// The name a stored row shows in the game.
std::string row_name(const json& row) {
  // Rows may be plain names or objects. An empty result means no usable name, which add_account
  // treats as a malformed row.
  if (row.is_string()) return clean_name(row.get<std::string>());
  if (row.is_object()) {
    auto found = row.find("name");
    if (found != row.end() && found->is_string()) return clean_name(found->get<std::string>());
  }
  return "";
}

// Accepts a JSON integer or a text that is a number to its last character: "42" gives 42, but
// "42x" stops after two of three characters and gives nothing. std::stoll throws on text without
// digits or out of range, and that also ends as no id. Plain-name rows have none.
std::optional<std::int64_t> row_id(const json& row) {
  if (!row.is_object()) return std::nullopt;
  auto found = row.find("id");
  if (found == row.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  if (found->is_string()) {
    try {
      std::size_t used = 0;
      const std::string& text = found->get_ref<const std::string&>();
      const std::int64_t value = std::stoll(text, &used);
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// Seeded rows can mark presence with different JSON types, so the value is read loosely: true, a
// non-zero number, or a non-empty text or container counts as online. A missing or null member
// counts as offline.
bool row_online(const json& row) {
  if (!row.is_object()) return false;
  auto found = row.find("online");
  if (found == row.end()) return false;
  const json& value = *found;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
  return false;
}

}  // namespace

AccountDirectory::AccountDirectory(int pbkdf2_iterations) : pbkdf2_iterations_(pbkdf2_iterations) {}

// The checks on the arguments and the slow hashing run before the lock is taken, so they don't
// hold up other operations. Every throw comes before the first change to accounts_, so a rejected
// account is not stored.
void AccountDirectory::add_account(std::int64_t account_id, const std::string& email,
                                   const std::string& password_or_hash, json characters) {
  if (!looks_like_email(email)) throw std::invalid_argument("not an email address: " + email);
  if (!characters.is_array()) throw std::invalid_argument("characters of " + email + " must be a list");
  for (const auto& row : characters) {
    if (row_name(row).empty()) throw std::invalid_argument("a character of " + email + " has no name: " + row.dump());
  }
  const std::string hash = is_password_hash(password_or_hash) ? password_or_hash
                                                                  : hash_password(password_or_hash, pbkdf2_iterations_);
  std::lock_guard lock(mutex_);
  // This check shares the lock with the push_back below; otherwise two threads could both find the
  // address free and add it twice.
  if (find_account(email)) throw std::invalid_argument("email used twice: " + email);
  for (const auto& row : characters) {
    // Keeps the counter above every numeric id seen. Starting from 1, rows with ids 12 and 7 move
    // it to 13, and the second leaves it there because max(13, 8) is 13. Rows without an id don't
    // affect it.
    if (auto id = row_id(row)) next_character_id_ = std::max(next_character_id_, *id + 1);
  }
  accounts_.push_back(Account{account_id, email, hash, std::move(characters)});
}

// Both sides go through ascii_lower, so addresses that differ only in ASCII letter case belong to
// one account. The caller must hold mutex_.
AccountDirectory::Account* AccountDirectory::find_account(const std::string& email) {
  const std::string wanted = ascii_lower(email);
  for (auto& account : accounts_) {
    if (ascii_lower(account.email) == wanted) return &account;
  }
  return nullptr;
}

const AccountDirectory::Account* AccountDirectory::find_account(const std::string& email) const {
  // The cast lets both overloads share one search. The other overload changes nothing, and the
  // result becomes pointer-to-const again on return.
  return const_cast<AccountDirectory*>(this)->find_account(email);
}

// The refusal is written only when the result is nullptr; callers return it at once and use the
// account otherwise. It doesn't lock, because std::mutex isn't recursive and each caller already
// holds mutex_.
AccountDirectory::Account* AccountDirectory::authenticate(const json& request, ServiceReply& refusal) {
  if (!request.is_object()) {
    refusal = bad_request("Request body must be a JSON object.");
    return nullptr;
  }
  const auto email = text_member(request, "email");
  const auto password = text_member(request, "password");
  if (!email || !password || email->empty() || password->empty()) {
    refusal = bad_request("Email and password are required.");
    return nullptr;
  }
  Account* account = find_account(*email);
  // An unknown address and a wrong password look the same from outside.
  if (!account || !verify_password(*password, account->password_hash)) {
    refusal = {401, {{"ok", false}, {"message", BAD_CREDENTIALS}}};
    return nullptr;
  }
  return account;
}

// Looks through the rows of all accounts, not just the caller's, and compares what row_name
// yields, so plain-name rows reserve their names too.
bool AccountDirectory::name_taken(const std::string& name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& account : accounts_) {
    for (const auto& row : account.characters) {
      if (ascii_lower(row_name(row)) == wanted) return true;
    }
  }
  return false;
}

ServiceReply AccountDirectory::login(const json& request) {
  std::lock_guard lock(mutex_);
  ServiceReply refusal;
  Account* account = authenticate(request, refusal);
  if (!account) return refusal;
  // The rows are copied into the reply while the lock is held, so later changes to the account
  // don't reach a reply being sent.
  return {200, {{"ok", true}, {"account_id", account->id}, {"email", account->email}, {"characters", account->characters}}};
}

ServiceReply AccountDirectory::create_character(const json& request) {
  std::lock_guard lock(mutex_);
  ServiceReply refusal;
  Account* account = authenticate(request, refusal);
  if (!account) return refusal;

  // Missing members become empty texts and fail the checks below like any wrong value. Trimming
  // comes before the length check, so " Ada " is judged and stored as the three letters "Ada".
  const std::string name = trim_whitespace(text_member(request, "name").value_or(""));
  const std::string class_name = text_member(request, "class").value_or("");
  const std::string gender = text_member(request, "gender").value_or("");
  if (!valid_character_name(name)) {
    return refused("Character names must be 3 to 16 letters from A to Z.");
  }
  if (name_taken(name)) {
    return refused("The name " + name + " is already taken.");
  }
  // The class text must match exactly, including case, and is stored as a single bit: 8192 for
  // Warrior and 16384 for Mage.
  std::uint64_t class_flags = 0;
  if (class_name == "Warrior") {
    class_flags = std::uint64_t{1} << 13;
  } else if (class_name == "Mage") {
    class_flags = std::uint64_t{1} << 14;
  } else {
    return refused("New characters are Warriors or Mages.");
  }
  if (gender != "Male" && gender != "Female") {
    return refused("Choose Male or Female.");
  }
  // Seeded rows count towards the limit, and add_account doesn't apply it, so an account may
  // already be above it; hence >= and not ==.
  if (account->characters.size() >= MAX_CHARACTERS_PER_ACCOUNT) {
    return refused("This account already has " + std::to_string(MAX_CHARACTERS_PER_ACCOUNT) + " characters.");
  }
  // The number is taken only after every refusal is behind, so a refused request uses none.
  // Deleting a character doesn't lower the counter, so its id isn't handed out again.
  const std::int64_t id = next_character_id_++;
  account->characters.push_back(
      {{"id", id}, {"name", name}, {"level", 1}, {"gender", gender}, {"class_flags", class_flags}, {"online", false}});
  return {200,
          {{"ok", true}, {"message", name + " was created."}, {"character_id", id}, {"characters", account->characters}}};
}

ServiceReply AccountDirectory::delete_character(const json& request) {
  std::lock_guard lock(mutex_);
  ServiceReply refusal;
  Account* account = authenticate(request, refusal);
  if (!account) return refusal;

  auto id_member = request.find("character_id");
  if (id_member == request.end() || !id_member->is_number_integer()) {
    return bad_request("character_id must be a whole number.");
  }
  const std::int64_t id = id_member->get<std::int64_t>();
  auto& rows = account->characters;
  // row_id returns an optional, and an empty one never equals a number, so rows without an id
  // can't be matched. A row whose id is the text "42" is found by 42. Only this account's rows are
  // searched.
  auto row = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return row_id(r) == id; });
  if (row == rows.end()) {
    return refused("There is no character " + std::to_string(id) + " on this account.");
  }
  // Copied out now because erase destroys the row, while the success message still needs the name.
  const std::string name = row_name(*row);
  if (row_online(*row)) {
    return refused(name + " is in the game right now. Log out before deleting.");
  }
  rows.erase(row);
  return {200, {{"ok", true}, {"message", name + " was deleted."}, {"characters", rows}}};
}

ServiceReply AccountDirectory::change_password(const json& request) {
  std::lock_guard lock(mutex_);
  ServiceReply refusal;
  Account* account = authenticate(request, refusal);
  if (!account) return refusal;

  const auto new_password = text_member(request, "new_password");
  if (!new_password) return bad_request("new_password is required.");
  if (count_code_points(*new_password) < MIN_NEW_PASSWORD_LENGTH) {
    return refused("Password must be at least " + std::to_string(MIN_NEW_PASSWORD_LENGTH) + " characters long.");
  }
  // Each hash has its own salt, so hashing the new password and comparing texts would not reveal a
  // repeat; it has to be verified against the stored hash.
  if (verify_password(*new_password, account->password_hash)) {
    return refused("The new password is the same as the current one.");
  }
  // The new hash uses this directory's iteration count, even if the replaced one carried another.
  account->password_hash = hash_password(*new_password, pbkdf2_iterations_);
  return {200, {{"ok", true}, {"message", "Your password was changed."}}};
}

ServiceReply AccountDirectory::change_email(const json& request) {
  std::lock_guard lock(mutex_);
  ServiceReply refusal;
  Account* account = authenticate(request, refusal);
  if (!account) return refusal;

  const std::string new_email = trim_whitespace(text_member(request, "new_email").value_or(""));
  if (!looks_like_email(new_email)) {
    return {200, {{"ok", false}, {"error", "That is not a valid email address."}}};
  }
  // Finding the account itself is allowed, so a player can change just the letter case of their
  // own address.
  if (const Account* other = find_account(new_email); other && other != account) {
    return refused("That email address belongs to another account.");
  }
  account->email = new_email;
  return {200, {{"ok", true}, {"email", new_email}, {"message", "Your login email was changed."}}};
}

ServiceReply AccountDirectory::request_password_reset(const json& request) {
  std::lock_guard lock(mutex_);
  const auto email = text_member(request, "email");
  if (!email || !looks_like_email(trim_whitespace(*email))) {
    return bad_request("A valid email address is required.");
  }
  // The answer never tells whether the address has an account.
  if (const Account* account = find_account(trim_whitespace(*email))) {
    // Records the address as stored, not as typed in the request. Repeated requests add repeated
    // entries.
    reset_requests_.push_back(account->email);
  }
  return {200, {{"ok", true}, {"message", "If an account uses that address, a reset link is on its way."}}};
}

std::int64_t AccountDirectory::online_count() const {
  std::lock_guard lock(mutex_);
  std::int64_t count = 0;
  for (const auto& account : accounts_) {
    count += std::count_if(account.characters.begin(), account.characters.end(), row_online);
  }
  return count;
}

std::vector<std::string> AccountDirectory::password_reset_requests() const {
  std::lock_guard lock(mutex_);
  return reset_requests_;
}

json AccountDirectory::characters_of(const std::string& email) const {
  std::lock_guard lock(mutex_);
  const Account* account = find_account(email);
  // An unknown address gives an empty array, the same as an account without characters.
  return account ? account->characters : json::array();
}

}  // namespace tallemor::reference

#pragma once
// The accounts of the reference account service, kept in memory, and the
// service's six operations on them. Each operation takes the parsed request
// body and answers with an HTTP status and a JSON reply, as the website does.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallemor::reference {

struct ServiceReply {
  int status = 200;
  nlohmann::json body;
};

inline constexpr std::size_t MAX_CHARACTERS_PER_ACCOUNT = 10;
inline constexpr std::size_t MIN_NEW_PASSWORD_LENGTH = 6;

class AccountDirectory {
 public:
  // New hashes use `pbkdf2_iterations` rounds (tests may use fewer to stay
  // quick; stored hashes carry their own count).
  explicit AccountDirectory(int pbkdf2_iterations);

  // `password_or_hash` is a plain password (hashed here) or an already made
  // hash (see password_hash.h). `characters` are rows exactly as the service
  // sends them: plain names, or objects with class_flags, classFlags, flags or
  // class. Throws std::invalid_argument for a taken email or malformed rows.
  void add_account(std::int64_t account_id, const std::string& email, const std::string& password_or_hash,
                   nlohmann::json characters = nlohmann::json::array());

  ServiceReply login(const nlohmann::json& request);
  ServiceReply create_character(const nlohmann::json& request);
  ServiceReply delete_character(const nlohmann::json& request);
  ServiceReply change_password(const nlohmann::json& request);
  ServiceReply change_email(const nlohmann::json& request);
  ServiceReply request_password_reset(const nlohmann::json& request);

  // Characters marked online on every account: the website's public count.
  std::int64_t online_count() const;

  // Addresses of known accounts that asked for a reset mail, oldest first
  // (the mail itself is not sent).
  std::vector<std::string> password_reset_requests() const;

  // The character rows of the account with that login email (any letter case).
  nlohmann::json characters_of(const std::string& email) const;

 private:
  struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string password_hash;
    nlohmann::json characters = nlohmann::json::array();
  };

  Account* find_account(const std::string& email);
  const Account* find_account(const std::string& email) const;
  // The account the request's email and password open, or nullptr with the
  // refusal to send in `refusal`.
  Account* authenticate(const nlohmann::json& request, ServiceReply& refusal);
  bool name_taken(const std::string& name) const;

  const int pbkdf2_iterations_;
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::int64_t next_character_id_ = 1;
  std::vector<std::string> reset_requests_;
};

}  // namespace tallemor::reference

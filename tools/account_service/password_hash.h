#pragma once
// Salted, slow password hashes (PBKDF2-HMAC-SHA256), stored as one text:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".

#include <string>

namespace tallemor::reference {

inline constexpr int DEFAULT_PBKDF2_ITERATIONS = 100000;

// A fresh random salt each time, so equal passwords hash differently.
std::string hash_password(const std::string& password, int iterations = DEFAULT_PBKDF2_ITERATIONS);

// Whether `password` matches `stored`, compared in constant time; false for a
// stored text that isn't in the format above.
bool verify_password(const std::string& password, const std::string& stored);

// Whether `stored` is in the format above.
bool is_password_hash(const std::string& stored);

}  // namespace tallemor::reference

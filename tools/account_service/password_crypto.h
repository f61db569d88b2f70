#pragma once
// The platform's cryptography behind the password hashes: OpenSSL on Linux,
// Windows' CNG (bcrypt) on Windows.

#include <cstddef>
#include <string>
#include <vector>

namespace tallemor::reference {

// PBKDF2-HMAC-SHA256 of `password` with `salt`, `length` bytes long.
std::vector<unsigned char> pbkdf2_sha256(const std::string& password, const std::vector<unsigned char>& salt,
                                         int iterations, std::size_t length);

// `count` bytes from the system's secure random source.
std::vector<unsigned char> random_bytes(std::size_t count);

// Whether two buffers of equal size are equal, in time independent of where they differ.
bool equal_in_constant_time(const unsigned char* a, const unsigned char* b, std::size_t size);

}  // namespace tallemor::reference

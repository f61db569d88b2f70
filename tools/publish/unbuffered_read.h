#pragma once
// Reads a file straight into memory its caller owns, with no stream buffer of
// its own in between: the secret key's bytes then lie only where they are
// wiped after use (one file per platform).

#include <cstddef>
#include <filesystem>
#include <span>

// Reads `file` from its start into `into` until the file ends or `into` is
// full; returns how many bytes were read. Throws std::system_error.
std::size_t read_unbuffered(const std::filesystem::path& file, std::span<unsigned char> into);

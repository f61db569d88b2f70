#pragma once
// The password of a secret key: typed at the terminal with echo off, or one
// line of standard input when that is not a terminal (for scripts).

#include <string_view>

#include "secret_bytes.h"

// Reads the password; on a terminal, `prompt` is shown on standard error and,
// with `confirm`, the password is asked for twice and must match. The line's
// end is not part of it. Throws std::runtime_error when nothing could be read
// or the two entries differ.
tallemor::SecretBytes read_password(std::string_view prompt, bool confirm);

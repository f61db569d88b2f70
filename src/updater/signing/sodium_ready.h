#pragma once
// libsodium must be initialised once before its first use (it picks the
// fastest implementations and seeds its random source).

namespace tallemor {

// Initialises libsodium on first call, from any thread; throws Error when it
// can't be.
void ensure_sodium_ready();

}  // namespace tallemor

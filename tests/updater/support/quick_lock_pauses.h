#pragma once
// Locked files are tried a few times without the real ten seconds of waiting.

#include <array>
#include <chrono>

namespace tallemor::testing {

inline constexpr std::array<std::chrono::milliseconds, 3> QUICK_LOCK_PAUSES{
    std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

}  // namespace tallemor::testing

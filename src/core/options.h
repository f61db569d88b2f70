#pragma once
// The 19 client option flags and the screen resolutions.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tallemor {

struct OptionBit {
  std::string_view label;
  std::int64_t bit;
};

// Display order of the check boxes; the label is also the key of the state.
inline constexpr std::array<OptionBit, 19> OPTION_BITS{{
    {"Dark UI", 1},
    {"Right-click Menu", 2},
    {"Spell/Action Bar", 4},
    {"Compact Bottom", 8},
    {"Compact Top", 16},
    {"Status Bars", 32},
    {"Sound", 64},
    {"Large Text", 128},
    {"Fullscreen Mode", 256},
    {"Legacy Mousewheel", 512},
    {"Prefetch", 1024},
    {"Reduced Delay", 2048},
    {"Appdata Storage", 4096},
    {"Save Maps", 8192},
    {"Gamma +1", 16384},
    {"Gamma +2", 32768},
    {"Tiny Top", 65536},
    {"Low Light", 131072},
    {"Disable Maps", 262144},
}};

inline constexpr std::array<std::string_view, 3> RESOLUTIONS{"800x600", "1600x1000", "1600x1200"};
inline constexpr std::string_view DEFAULT_RESOLUTION = RESOLUTIONS[0];

// Label -> on/off, one entry per row of OPTION_BITS.
using OptionStates = std::map<std::string, bool, std::less<>>;

// Bitwise OR of the bits of every row that is on (labels the table lacks are ignored).
std::int64_t compute_option_mask(const OptionStates& states);

// One entry per row of OPTION_BITS; bits above the table are dropped.
OptionStates option_states_from_mask(std::int64_t mask);

// An empty text or one not in RESOLUTIONS becomes "800x600".
std::string checked_resolution(std::string_view resolution);

}  // namespace tallemor

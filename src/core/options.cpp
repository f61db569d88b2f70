/*
 * Converts option states to a bit mask and back by walking OPTION_BITS, and replaces unknown
 * resolutions with the default.
 */
#include "options.h"

#include <algorithm>

namespace tallemor {

std::int64_t compute_option_mask(const OptionStates& states) {
  std::int64_t mask = 0;
  for (const auto& row : OPTION_BITS) {
    // A label missing from the map counts as off. With only "Dark UI" (1) and "Sound" (64) on, the
    // mask is 65.
    auto it = states.find(row.label);
    if (it != states.end() && it->second) {
      mask |= row.bit;
    }
  }
  return mask;
}

OptionStates option_states_from_mask(std::int64_t mask) {
  OptionStates states;
  for (const auto& row : OPTION_BITS) {
    states.emplace(std::string(row.label), (mask & row.bit) != 0);
  }
  return states;
}

std::string checked_resolution(std::string_view resolution) {
  bool known = std::find(RESOLUTIONS.begin(), RESOLUTIONS.end(), resolution) != RESOLUTIONS.end();
  return std::string(known ? resolution : DEFAULT_RESOLUTION);
}

}  // namespace tallemor

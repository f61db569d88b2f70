#pragma once
// Loads the system's font configuration on a thread of its own while the
// toolkit starts. Reading it is the longest single step before the first
// window can draw text, and the toolkit only starts it when the theme asks
// for the font families.

#include <thread>

namespace tallemor {

class FontWarmUp {
 public:
  FontWarmUp();
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace tallemor

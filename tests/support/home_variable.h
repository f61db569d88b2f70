#pragma once
// The environment variable that names the user's home folder.

namespace tallemor::testing {

#ifdef _WIN32
inline constexpr const char* HOME_VARIABLE = "USERPROFILE";
#else
inline constexpr const char* HOME_VARIABLE = "HOME";
#endif

}  // namespace tallemor::testing

/*
 * Both conversions return their argument unchanged, as only Windows has the extended-length form.
 */
#include "long_path.h"

namespace tallemor {

std::filesystem::path long_path(const std::filesystem::path& path) { return path; }

}  // namespace tallemor

namespace tallemor {

std::filesystem::path shown_path(const std::filesystem::path& path) { return path; }

}  // namespace tallemor

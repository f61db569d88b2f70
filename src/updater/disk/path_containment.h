#pragma once
// Whether a path lies inside a folder, compared part by part.

#include <filesystem>

namespace tallemor {

// `candidate` is `root` or lies below it, compared component by component, so
// a sibling "root-old" is not inside "root".
bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate);

// The part of `inside` below `root`, for a path is_within(root, inside). Unlike
// lexically_relative it takes extended-length paths ("\\?\C:\..."), which
// the C++ library on Windows doesn't parse as such.
std::filesystem::path relative_inside(const std::filesystem::path& root, const std::filesystem::path& inside);

}  // namespace tallemor

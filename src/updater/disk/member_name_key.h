#pragma once
// When two archive members name the same file: their names are compared after
// taking out "." and empty parts, taking back ".." parts, and folding case the
// way Windows, the platform the archive is published for, ignores it.

#include <optional>
#include <string>
#include <string_view>

namespace tallemor {

// `relative` ("/"-separated, as member_relative_name gives it) with empty and
// "." parts dropped and each ".." taking back the part before it: "a//b",
// "./a/b" and "x/../a/b" all give "a/b". "" for a name that comes back to
// the root itself; nothing when a ".." climbs above it.
std::optional<std::string> normalize_member_path(std::string_view relative);

// UTF-8 text with every code point replaced by its Unicode simple case
// folding ("A" and "a", "É" and "é" fold alike); bytes that are not UTF-8
// stay as they are.
std::string fold_case(std::string_view utf8);

}  // namespace tallemor

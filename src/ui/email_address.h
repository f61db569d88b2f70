#pragma once

#include <string_view>

namespace tallemor {

// Trimmed, non-empty, no space, an "@" with text before it and, after the
// first "@", non-empty text holding a ".".
bool looks_like_email(std::string_view raw);

}  // namespace tallemor

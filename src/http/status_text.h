#pragma once

#include <string>

namespace tallemor::http::detail {

// The usual reason phrase of an HTTP status ("Not Found"), or "" for a
// status without one; used when the server sent no phrase (HTTP/2 never does).
std::string standard_reason_phrase(long status);

}  // namespace tallemor::http::detail

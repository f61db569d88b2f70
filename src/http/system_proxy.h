#pragma once
// The proxy the system's settings choose for a request, where the platform
// has settings of its own beyond the environment variables libcurl reads.

#include <string>

#include "curl_library.h"

namespace tallemor::http::detail {

// Sets `handle`'s proxy options for a request to `url`; called again for
// every address of a redirect chain, since each may be routed differently.
void apply_system_proxy(CURL* handle, const std::string& url);

}  // namespace tallemor::http::detail

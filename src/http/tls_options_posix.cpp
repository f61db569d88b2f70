#include "curl_handles.h"

namespace tallemor::http::detail {

// libcurl on POSIX systems already verifies against the system's CA bundle.
void apply_platform_tls_options(CURL* /*handle*/) {}

}  // namespace tallemor::http::detail

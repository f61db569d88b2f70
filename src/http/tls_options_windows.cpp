#include "curl_handles.h"

namespace tallemor::http::detail {

// Verify against the Windows certificate store, as other programs there do.
void apply_platform_tls_options(CURL* handle) {
  curl().easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

}  // namespace tallemor::http::detail

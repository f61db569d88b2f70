#include "system_proxy.h"

namespace tallemor::http::detail {

// Elsewhere the environment is the system's setting, and libcurl reads it.
void apply_system_proxy(CURL* /*handle*/, const std::string& /*url*/) {}

}  // namespace tallemor::http::detail

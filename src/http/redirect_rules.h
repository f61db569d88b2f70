#pragma once
// Which addresses a request may be sent to: the first one and every redirect
// target must be http or https; https never steps down to http; a POST, whose
// body may carry a password, never goes to another scheme, host or port.

#include <string>

namespace tallemor::http::detail {

// "" when `url` may be requested at all, else why not.
std::string refused_address(const std::string& url);

// "" when a request of `method` to `from` may follow a redirect to `to`, else why not.
std::string refused_redirect(const std::string& method, const std::string& from, const std::string& to);

// The method a redirect with `status` turns `method` into: 303 makes every
// method but HEAD a GET, 301 and 302 make a POST a GET, 307 and 308 keep it.
std::string method_after_redirect(const std::string& method, long status);

}  // namespace tallemor::http::detail

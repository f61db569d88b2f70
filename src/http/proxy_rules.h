#pragma once
// Which proxy a request takes, decided for each address from the system's
// proxy settings (on Windows, Internet settings as WinHTTP reports them), a
// configuration script's answer for that address, and the environment. Pure
// rules, the same on every platform; system_proxy_*.cpp gathers the inputs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallemor::http::detail {

// The player's proxy settings, as the system's settings page keeps them.
struct SystemProxySettings {
  bool auto_detect = false;     // look for a configuration script on the network
  std::string auto_config_url;  // the configuration script's address; "" none
  std::string proxy;            // "host:port", or per scheme "http=host:port;https=host:port"; "" none
  std::string bypass;           // addresses the proxy is not used for: "<local>", names with '*'
};

// What a request goes to: scheme and host in lower case, the port filled in.
struct RequestAddress {
  std::string scheme;
  std::string host;  // an IPv6 address in brackets, as in the address
  int port = 0;
};

struct ProxyChoice {
  enum class Kind {
    Environment,  // libcurl decides from http_proxy, https_proxy, all_proxy and no_proxy
    Direct,       // no proxy
    Proxy,        // through `proxy`
  };
  Kind kind = Kind::Environment;
  std::string proxy;  // libcurl's form: "http://host:port", "https://host:port", "socks4://host:port"

  bool operator==(const ProxyChoice&) const = default;
};

// An environment variable's value; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The request's scheme, host and port; nothing for an address libcurl can't read.
std::optional<RequestAddress> request_address(const std::string& url);

// Whether libcurl takes a proxy for `scheme` from the environment: http_proxy
// for http (only in lower case, as libcurl reads it), https_proxy or
// HTTPS_PROXY for https, else all_proxy or ALL_PROXY; an empty value is none.
bool environment_names_proxy(std::string_view scheme, const EnvironmentLookup& environment);

// Whether an entry of the bypass list covers the address. Entries are separated
// by ';', ',' or white space; "<local>" covers names without a dot; '*' stands
// for any run of characters; an entry may name a scheme ("https://host") or a
// port ("host:8080"), and then covers only that; letters' case does not matter.
bool bypasses_proxy(std::string_view bypass_list, const RequestAddress& address);

// The proxy a proxy setting names for `scheme`, in libcurl's form; "" when it
// names none (a per-scheme list without that scheme goes direct, unless it has
// a "socks=" entry).
std::string proxy_for_scheme(std::string_view proxy_setting, std::string_view scheme);

// A configuration script's answer, "DIRECT" or "PROXY a:b; PROXY c:d" (or the
// list "a:b;c:d" WinHTTP makes of it): its first entry libcurl can use.
// libcurl takes one proxy and does not fall back to the next one.
ProxyChoice choice_from_script(std::string_view answer);

// The choice for `url`. The environment wins when it names a proxy for the
// address's scheme; libcurl applies no_proxy to whatever is chosen. Else a
// script's answer (`script_answer`, nothing when there is no script or it
// could not be run), else the fixed proxy unless the bypass list covers the
// address, else direct.
ProxyChoice choose_proxy(const SystemProxySettings& settings, const std::optional<std::string>& script_answer,
                         const std::string& url, const EnvironmentLookup& environment);

}  // namespace tallemor::http::detail

#include "system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "errors.h"
#include "proxy_rules.h"

namespace tallemor::http::detail {

namespace {

// A string WinHTTP allocated for the caller, released with GlobalFree.
struct GlobalFreeDeleter {
  void operator()(wchar_t* text) const noexcept { GlobalFree(text); }
};
using GlobalString = std::unique_ptr<wchar_t, GlobalFreeDeleter>;

struct InternetHandleDeleter {
  void operator()(void* handle) const noexcept { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleDeleter>;

std::string narrow(const wchar_t* wide) {
  if (wide == nullptr || *wide == L'\0') return "";
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "";
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length - 1));
  return text;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The current user's settings, read afresh for each request so a change on
// the settings page counts from the next request on.
SystemProxySettings current_user_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const GlobalString auto_config_url(config.lpszAutoConfigUrl);
  const GlobalString proxy(config.lpszProxy);
  const GlobalString bypass(config.lpszProxyBypass);
  return SystemProxySettings{config.fAutoDetect != FALSE, narrow(auto_config_url.get()), narrow(proxy.get()),
                             narrow(bypass.get())};
}

// The session configuration scripts are fetched and run in; WinHTTP keeps
// what it found there (a downloaded script) for the next request.
HINTERNET script_session() {
  static const InternetHandle session(
      WinHttpOpen(L"Tallemor Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  return session.get();
}

// The script's answer for `url`, written as WinHTTP reports it ("DIRECT" or
// its list of proxies); nothing when the script can't be found or run.
std::optional<std::string> run_script(const std::wstring& url, WINHTTP_AUTOPROXY_OPTIONS options) {
  HINTERNET session = script_session();
  if (session == nullptr) return std::nullopt;
  // A script on a server that asks who is there gets the player's own logon.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return std::nullopt;
  const GlobalString proxy(info.lpszProxy);
  const GlobalString bypass(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !proxy) return std::string("DIRECT");
  return narrow(proxy.get());
}

// Auto-detection first, then the script's address, as the system's own
// clients try them; each asked on its own, since not every WinHTTP takes both
// in one call.
std::optional<std::string> script_answer(const SystemProxySettings& settings, const std::string& url) {
  const std::wstring wide_url = widen(url);
  if (settings.auto_detect) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    if (auto answer = run_script(wide_url, options)) return answer;
  }
  if (!settings.auto_config_url.empty()) {
    const std::wstring script_url = widen(settings.auto_config_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script_url.c_str();
    if (auto answer = run_script(wide_url, options)) return answer;
  }
  return std::nullopt;
}

std::optional<std::string> environment_variable(const char* name) {
  // As libcurl reads it (GetEnvironmentVariableA, whose names ignore case).
  const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string value(needed, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
  if (CURLcode code = curl().easy_setopt(handle, option, value); code != CURLE_OK) {
    throw Error(std::string("Could not set up the HTTP request: ") + curl().easy_strerror(code));
  }
}

// Scripts' answers kept for a while for each address's scheme, host and port
// under the same settings: detection is on by default on Windows, and where
// the network offers no script each look can take seconds, while an update
// makes hundreds of range requests to one host.
class ScriptAnswers {
 public:
  std::optional<std::string> answer(const SystemProxySettings& settings, const std::string& url) {
    const auto address = request_address(url);
    if (!address) return script_answer(settings, url);
    const Key key{settings.auto_detect, settings.auto_config_url, address->scheme, address->host, address->port};
    const auto now = std::chrono::steady_clock::now();
    {
      const std::lock_guard lock(mutex_);
      if (const auto kept = kept_.find(key); kept != kept_.end() && now - kept->second.when < KEPT_FOR) {
        return kept->second.answer;
      }
    }
    auto found = script_answer(settings, url);
    const std::lock_guard lock(mutex_);
    kept_[key] = {found, now};
    return found;
  }

 private:
  static constexpr std::chrono::minutes KEPT_FOR{5};
  using Key = std::tuple<bool, std::string, std::string, std::string, int>;
  struct Kept {
    std::optional<std::string> answer;
    std::chrono::steady_clock::time_point when;
  };
  std::mutex mutex_;
  std::map<Key, Kept> kept_;
};

}  // namespace

void apply_system_proxy(CURL* handle, const std::string& url) {
  // The environment wins: then neither the settings nor a script are asked.
  if (const auto address = request_address(url); address && environment_names_proxy(address->scheme, environment_variable)) {
    return;
  }
  const SystemProxySettings settings = current_user_settings();
  std::optional<std::string> answer;
  if (settings.auto_detect || !settings.auto_config_url.empty()) {
    static ScriptAnswers answers;
    answer = answers.answer(settings, url);
  }
  const ProxyChoice choice = choose_proxy(settings, answer, url, environment_variable);
  switch (choice.kind) {
    case ProxyChoice::Kind::Environment:
      break;
    case ProxyChoice::Kind::Direct:
      set_option(handle, CURLOPT_PROXY, "");
      break;
    case ProxyChoice::Kind::Proxy:
      // libcurl copies the text. A proxy that asks who is there gets the
      // player's Windows logon (Negotiate or NTLM through SSPI): the system's
      // settings hold no password, and Basic would need one.
      set_option(handle, CURLOPT_PROXY, choice.proxy.c_str());
      set_option(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
      set_option(handle, CURLOPT_PROXYUSERPWD, ":");
      break;
  }
}

}  // namespace tallemor::http::detail

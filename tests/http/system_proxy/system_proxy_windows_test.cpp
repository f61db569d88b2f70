// Requests follow the current user's proxy settings as Windows' settings page
// writes them, through a real Squid on 127.0.0.1 (started by with_squid.sh).
// Origins listen on 127.0.0.2 and 127.0.0.3: addresses with dots, so neither
// "<local>" nor any rule about "localhost" sends them direct. Squid names
// itself in the Via header it adds, which is how an origin tells a proxied
// request from a direct one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_client.h"
#include "local_http_server.h"
#include "scoped_env.h"

// After httplib, which brings winsock2.h, which must precede windows.h.
#include <windows.h>

namespace tallemor::http {
namespace {

using namespace std::chrono_literals;
using tallemor::testing::LocalHttpServer;
using tallemor::testing::ScopedEnv;
using ::testing::HasSubstr;

constexpr wchar_t INTERNET_SETTINGS[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t CONNECTIONS[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// What the settings page offers.
struct PageSettings {
  bool auto_detect = false;
  bool use_script = false;
  std::string script_url;
  bool use_proxy = false;
  std::string server;  // kept by the page even while the proxy is off
  std::string bypass;
};

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct KeyDeleter {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyDeleter>;

Key open_key(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("can't open the current user's Internet settings");
  }
  return Key(key);
}

void set_text(HKEY key, const wchar_t* name, const std::string& value) {
  const std::wstring wide = widen(value);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void append_dword(std::vector<BYTE>& blob, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void append_text(std::vector<BYTE>& blob, const std::string& text) {
  append_dword(blob, static_cast<std::uint32_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

// The connection settings record the page keeps beside the plain values:
// version, change counter, flags (1 direct, 2 proxy, 4 script, 8 detect),
// then the proxy, the bypass list and the script's address, each as a length
// and its characters, then fields of detection results, left empty here.
std::vector<BYTE> connection_settings(const PageSettings& page, std::uint32_t counter) {
  std::vector<BYTE> blob;
  append_dword(blob, 0x46);
  append_dword(blob, counter);
  append_dword(blob, 1u | (page.use_proxy ? 2u : 0u) | (page.use_script ? 4u : 0u) | (page.auto_detect ? 8u : 0u));
  append_text(blob, page.server);
  append_text(blob, page.bypass);
  append_text(blob, page.script_url);
  blob.resize(blob.size() + 32, 0);
  return blob;
}

// Writes the settings as the page does, and takes them all away again at the
// end (the prefix is this suite's own, but each case starts from nothing).
class SettingsPage {
 public:
  SettingsPage() { clear(); }
  ~SettingsPage() { clear(); }
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  void apply(const PageSettings& page) {
    Key settings = open_key(INTERNET_SETTINGS);
    const DWORD enable = page.use_proxy ? 1 : 0;
    RegSetValueExW(settings.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof(enable));
    if (!page.server.empty()) set_text(settings.get(), L"ProxyServer", page.server);
    if (!page.bypass.empty()) set_text(settings.get(), L"ProxyOverride", page.bypass);
    if (page.use_script) set_text(settings.get(), L"AutoConfigURL", page.script_url);
    Key connections = open_key(CONNECTIONS);
    const auto blob = connection_settings(page, ++counter_);
    for (const wchar_t* name : {L"DefaultConnectionSettings", L"SavedLegacySettings"}) {
      RegSetValueExW(connections.get(), name, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    }
  }

 private:
  static void clear() {
    Key settings = open_key(INTERNET_SETTINGS);
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"}) {
      RegDeleteValueW(settings.get(), name);
    }
    Key connections = open_key(CONNECTIONS);
    for (const wchar_t* name : {L"DefaultConnectionSettings", L"SavedLegacySettings"}) {
      RegDeleteValueW(connections.get(), name);
    }
  }
  std::uint32_t counter_ = 0;
};

int proxy_port() {
  const char* port = std::getenv("TALLEMOR_TEST_PROXY_PORT");
  if (port == nullptr) throw std::runtime_error("TALLEMOR_TEST_PROXY_PORT is not set: run through with_squid.sh");
  return std::atoi(port);
}

// What an origin answers on /where: "via <Via header>" or "direct".
std::string where(const httplib::Request& request) {
  return request.has_header("Via") ? "via " + request.get_header_value("Via") : "direct";
}

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy_ = "127.0.0.1:" + std::to_string(proxy_port());
    for (auto* origin : {&a_, &b_}) {
      origin->routes().Get("/where", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(where(request), "text/plain");
      });
    }
    const std::string script = "function FindProxyForURL(url, host) {\n"
                               "  if (host == \"127.0.0.2\") return \"PROXY " + proxy_ + "; PROXY 127.0.0.1:1\";\n"
                               "  return \"DIRECT\";\n"
                               "}\n";
    b_.routes().Get("/proxy.pac", [script](const httplib::Request&, httplib::Response& response) {
      response.set_content(script, "application/x-ns-proxy-autoconfig");
    });
    b_.routes().Get("/to-a", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        redirect_seen_ = where(request);
      }
      response.set_redirect(a_.url("/where"));
    });
    a_.start("127.0.0.2");
    b_.start("127.0.0.3");
  }

  // The page's texts with "{proxy}" standing for Squid and "{script}" for
  // the script's address.
  PageSettings resolved(PageSettings page) const {
    for (std::string* text : {&page.server, &page.bypass, &page.script_url}) {
      for (auto [name, value] : {std::pair<std::string, std::string>{"{proxy}", proxy_},
                                 std::pair<std::string, std::string>{"{script}", b_.url("/proxy.pac")}}) {
        for (auto at = text->find(name); at != std::string::npos; at = text->find(name)) {
          text->replace(at, name.size(), value);
        }
      }
    }
    return page;
  }

  std::string fetch(const std::string& url) {
    Request request;
    request.url = url;
    request.timeout = 20s;
    return perform_checked(request).body;
  }

  SettingsPage page_;
  LocalHttpServer a_, b_;
  std::string proxy_;
  std::mutex mutex_;
  std::string redirect_seen_;
};

struct RouteCase {
  const char* name;
  PageSettings page;
  std::vector<std::pair<std::string, std::string>> environment;
  char origin;  // 'a' (127.0.0.2) or 'b' (127.0.0.3)
  bool proxied;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class SystemProxyRoutes : public SystemProxy, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SystemProxyRoutes, RequestTakesTheRouteTheSettingsChoose) {
  const auto& c = GetParam();
  page_.apply(resolved(c.page));
  std::vector<std::unique_ptr<ScopedEnv>> environment;
  for (const auto& [name, value] : c.environment) {
    std::string text = value;
    if (auto at = text.find("{proxy}"); at != std::string::npos) text.replace(at, 7, proxy_);
    environment.push_back(std::make_unique<ScopedEnv>(name, text));
  }
  const std::string body = fetch((c.origin == 'a' ? a_ : b_).url("/where"));
  if (c.proxied) {
    EXPECT_THAT(body, HasSubstr("tallemor-test-proxy"));
  } else {
    EXPECT_EQ(body, "direct");
  }
}

PageSettings fixed(std::string server, std::string bypass = "") {
  PageSettings page;
  page.use_proxy = true;
  page.server = std::move(server);
  page.bypass = std::move(bypass);
  return page;
}

PageSettings scripted(PageSettings page = {}) {
  page.use_script = true;
  page.script_url = "{script}";
  return page;
}

PageSettings detecting(PageSettings page) {
  page.auto_detect = true;
  return page;
}

PageSettings unticked(PageSettings page) {
  page.use_proxy = false;
  return page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxyRoutes,
    ::testing::Values(
        RouteCase{"FixedProxy", fixed("{proxy}"), {}, 'a', true},
        RouteCase{"PerSchemeHttpEntry", fixed("http={proxy};https=127.0.0.1:1"), {}, 'a', true},
        RouteCase{"PerSchemeWithoutHttpGoesDirect", fixed("https={proxy}"), {}, 'a', false},
        RouteCase{"BypassedAddress", fixed("{proxy}", "127.0.0.2;<local>"), {}, 'a', false},
        RouteCase{"BypassListLeavesOtherAddresses", fixed("{proxy}", "127.0.0.2;<local>"), {}, 'b', true},
        RouteCase{"BypassedByWildcard", fixed("{proxy}", "127.0.0.*"), {}, 'a', false},
        RouteCase{"BypassListSeparatedBySpaces", fixed("{proxy}", "intranet.example 127.0.0.2"), {}, 'a', false},
        RouteCase{"LocalLeavesDottedAddresses", fixed("{proxy}", "<local>"), {}, 'a', true},
        RouteCase{"ProxyTurnedOffOnThePage", unticked(fixed("{proxy}")), {}, 'a', false},
        RouteCase{"ScriptNamesTheProxy", scripted(), {}, 'a', true},
        RouteCase{"ScriptSaysDirect", scripted(), {}, 'b', false},
        RouteCase{"ScriptBeforeTheFixedProxy", scripted(fixed("127.0.0.1:1")), {}, 'b', false},
        RouteCase{"UndetectedScriptFallsBackToTheFixedProxy", detecting(fixed("{proxy}")), {}, 'a', true},
        RouteCase{"EnvironmentProxyBeforeThePage", fixed("127.0.0.1:1"), {{"http_proxy", "http://{proxy}"}}, 'a', true},
        RouteCase{"EnvironmentProxyWithoutSettings", PageSettings{}, {{"http_proxy", "http://{proxy}"}}, 'a', true},
        RouteCase{"EnvironmentNoProxyBeforeThePage", fixed("{proxy}"), {{"no_proxy", "127.0.0.2"}}, 'a', false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each address of a redirect chain is routed on its own: the first host is
// on the bypass list, the one it redirects to is not.
TEST_F(SystemProxy, RedirectTargetIsRoutedForItsOwnAddress) {
  page_.apply(resolved(fixed("{proxy}", "127.0.0.3")));
  const std::string body = fetch(b_.url("/to-a"));
  EXPECT_THAT(body, HasSubstr("tallemor-test-proxy"));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(redirect_seen_, "direct");
}

// A change on the page counts from the next request on.
TEST_F(SystemProxy, SettingsAreReadForEachRequest) {
  page_.apply(resolved(fixed("{proxy}")));
  EXPECT_THAT(fetch(a_.url("/where")), HasSubstr("tallemor-test-proxy"));
  page_.apply(resolved(unticked(fixed("{proxy}"))));
  EXPECT_EQ(fetch(a_.url("/where")), "direct");
}

}  // namespace
}  // namespace tallemor::http

// The rules that choose a request's proxy from the system's settings, a
// configuration script's answer and the environment, as tables.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "proxy_rules.h"

namespace tallemor::http::detail {

void PrintTo(const ProxyChoice& choice, std::ostream* out) {
  static const char* const kinds[] = {"Environment", "Direct", "Proxy"};
  *out << kinds[static_cast<int>(choice.kind)] << " " << choice.proxy;
}

namespace {

struct BypassCase {
  const char* name;
  const char* list;
  const char* url;
  bool bypassed;
};

void PrintTo(const BypassCase& c, std::ostream* out) { *out << c.name; }

class ProxyBypass : public ::testing::TestWithParam<BypassCase> {};

TEST_P(ProxyBypass, CoversTheAddressesItNames) {
  const auto& c = GetParam();
  const auto address = request_address(c.url);
  ASSERT_TRUE(address.has_value()) << c.url;
  EXPECT_EQ(bypasses_proxy(c.list, *address), c.bypassed) << "\"" << c.list << "\" for " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyBypass,
    ::testing::Values(
        BypassCase{"LocalCoversANameWithoutDots", "<local>", "http://intranet/x", true},
        BypassCase{"LocalInAnyCase", "<LOCAL>", "http://intranet:8080/x", true},
        BypassCase{"LocalLeavesADottedName", "<local>", "http://updates.example.net/", false},
        BypassCase{"LocalLeavesAnAddress", "<local>", "http://127.0.0.1/", false},
        BypassCase{"LocalLeavesAnIpv6Address", "<local>", "http://[::1]:8080/", false},
        BypassCase{"ExactNameInAnyCase", "updates.example.net", "https://UPDATES.Example.net/a", true},
        BypassCase{"NameIsNotASuffix", "example.net", "https://updates.example.net/", false},
        BypassCase{"WildcardCoversSubdomains", "*.example.net", "https://cdn.eu.example.net/", true},
        BypassCase{"WildcardLeavesTheDomainItself", "*.example.net", "https://example.net/", false},
        BypassCase{"WildcardLeavesAnotherDomainEndingAlike", "*.example.net", "https://badexample.net/", false},
        BypassCase{"LeadingDotCoversSubdomains", ".example.net", "http://a.b.example.net/", true},
        BypassCase{"WildcardInTheMiddle", "updates*.example.net", "http://updates-eu.example.net/", true},
        BypassCase{"WildcardsTwice", "*cdn*.net", "http://eu-cdn-3.example.net/", true},
        BypassCase{"WildcardOverAddresses", "127.0.0.*", "http://127.0.0.2:8080/", true},
        BypassCase{"WildcardOverAddressesLeavesOthers", "127.0.0.*", "http://127.0.1.2/", false},
        BypassCase{"StarAlone", "*", "https://anything.example/", true},
        BypassCase{"SemicolonList", "a.example;b.example", "http://b.example/", true},
        BypassCase{"WhiteSpaceList", "a.example  b.example\tc.example", "http://c.example/", true},
        BypassCase{"SpacesAroundEntries", " a.example ; <local> ", "http://intranet/", true},
        BypassCase{"CommaList", "a.example,b.example", "http://b.example/", true},
        BypassCase{"NoEntryNamesIt", "a.example;*.b.example;<local>", "http://c.example/", false},
        BypassCase{"PortCoversThatPort", "a.example:8080", "http://a.example:8080/", true},
        BypassCase{"PortLeavesOtherPorts", "a.example:8080", "http://a.example/", false},
        BypassCase{"SchemeCoversThatScheme", "https://a.example", "https://a.example/x", true},
        BypassCase{"SchemeLeavesOtherSchemes", "https://a.example", "http://a.example/x", false},
        BypassCase{"Ipv6InBrackets", "[::1]", "http://[::1]:8080/", true},
        BypassCase{"Ipv6WithItsPort", "[::1]:8080", "http://[::1]:8080/", true},
        BypassCase{"Ipv6WithoutBrackets", "::1", "http://[::1]/", true},
        BypassCase{"EmptyList", "", "http://a.example/", false},
        BypassCase{"OnlySeparators", " ; ;", "http://intranet/", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SchemeCase {
  const char* name;
  const char* setting;
  const char* scheme;
  const char* proxy;  // "" for none
};

void PrintTo(const SchemeCase& c, std::ostream* out) { *out << c.name; }

class ProxyForScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(ProxyForScheme, PicksTheSchemesEntry) {
  const auto& c = GetParam();
  EXPECT_EQ(proxy_for_scheme(c.setting, c.scheme), c.proxy) << "\"" << c.setting << "\" for " << c.scheme;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyForScheme,
    ::testing::Values(
        SchemeCase{"OneProxyForHttp", "proxy.example:3128", "http", "http://proxy.example:3128"},
        SchemeCase{"OneProxyForHttps", "proxy.example:3128", "https", "http://proxy.example:3128"},
        SchemeCase{"WithoutPortTakesPort80", "proxy.example", "http", "http://proxy.example:80"},
        SchemeCase{"PerSchemeHttp", "http=p1.example:3128;https=p2.example:3129", "http", "http://p1.example:3128"},
        SchemeCase{"PerSchemeHttps", "http=p1.example:3128;https=p2.example:3129", "https", "http://p2.example:3129"},
        SchemeCase{"PerSchemeInAnyCase", "HTTPS=p2.example:3129", "https", "http://p2.example:3129"},
        SchemeCase{"PerSchemeSeparatedBySpaces", "http=p1:1 https=p2:2", "https", "http://p2:2"},
        SchemeCase{"PerSchemeWithoutThisScheme", "http=p1.example:3128;ftp=f.example:21", "https", ""},
        SchemeCase{"SocksForTheRest", "http=p1.example:3128;socks=s.example:1080", "https", "socks4://s.example:1080"},
        SchemeCase{"SocksWithoutPort", "socks=s.example", "http", "socks4://s.example:1080"},
        SchemeCase{"SchemeOfTheProxyKept", "https=https://p2.example:8443", "https", "https://p2.example:8443"},
        SchemeCase{"Ipv6Proxy", "[::1]:3128", "http", "http://[::1]:3128"},
        SchemeCase{"Ipv6ProxyWithoutPort", "[::1]", "http", "http://[::1]:80"},
        SchemeCase{"CredentialsKept", "http://user:secret@p.example:3128", "http", "http://user:secret@p.example:3128"},
        SchemeCase{"CredentialsWithoutPort", "http://user:secret@p.example", "http", "http://user:secret@p.example:80"},
        SchemeCase{"Empty", "", "http", ""}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr auto Direct = ProxyChoice::Kind::Direct;
constexpr auto Proxy = ProxyChoice::Kind::Proxy;
constexpr auto Environment = ProxyChoice::Kind::Environment;

struct ScriptCase {
  const char* name;
  const char* answer;
  ProxyChoice choice;
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class ScriptAnswer : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptAnswer, BecomesTheFirstUsableRoute) {
  const auto& c = GetParam();
  EXPECT_EQ(choice_from_script(c.answer), c.choice) << "\"" << c.answer << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptAnswer,
    ::testing::Values(
        ScriptCase{"Direct", "DIRECT", {Direct, ""}},
        ScriptCase{"OneProxy", "PROXY a.example:3128", {Proxy, "http://a.example:3128"}},
        ScriptCase{"TwoProxiesTakeTheFirst", "PROXY a.example:3128; PROXY c.example:3129", {Proxy, "http://a.example:3128"}},
        ScriptCase{"ProxyThenDirect", "PROXY a.example:3128; DIRECT", {Proxy, "http://a.example:3128"}},
        ScriptCase{"DirectThenProxy", "DIRECT; PROXY a.example:3128", {Direct, ""}},
        ScriptCase{"KeywordsInAnyCase", "proxy a.example:3128", {Proxy, "http://a.example:3128"}},
        ScriptCase{"ExtraSpaces", "  PROXY   a.example:3128  ;", {Proxy, "http://a.example:3128"}},
        ScriptCase{"ProxyWithoutPort", "PROXY a.example", {Proxy, "http://a.example:80"}},
        ScriptCase{"HttpsProxy", "HTTPS secure.example:8443", {Proxy, "https://secure.example:8443"}},
        ScriptCase{"Socks", "SOCKS s.example:1080", {Proxy, "socks4://s.example:1080"}},
        ScriptCase{"Socks5", "SOCKS5 s.example:1080", {Proxy, "socks5://s.example:1080"}},
        ScriptCase{"UnknownKindSkipped", "QUIC q.example:443; PROXY a.example:3128", {Proxy, "http://a.example:3128"}},
        ScriptCase{"WinHttpList", "a.example:3128;c.example:3129", {Proxy, "http://a.example:3128"}},
        ScriptCase{"WinHttpSocksEntry", "socks=s.example:1080", {Proxy, "socks4://s.example:1080"}},
        // In WinHTTP's list "https=" names the proxy for https requests, a
        // plain one asked with CONNECT, as in the settings' per-scheme list.
        ScriptCase{"WinHttpHttpsEntry", "https=p.example:3128", {Proxy, "http://p.example:3128"}},
        ScriptCase{"KindWithoutAddressSkipped", "PROXY; PROXY a.example:3128", {Proxy, "http://a.example:3128"}},
        ScriptCase{"Empty", "", {Direct, ""}},
        ScriptCase{"NothingUsable", "QUIC q.example:443", {Direct, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChoiceCase {
  const char* name;
  SystemProxySettings settings;
  std::optional<std::string> script_answer;
  const char* url;
  std::map<std::string, std::string> environment;
  ProxyChoice choice;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ProxyChoiceRules : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ProxyChoiceRules, ChooseEachRequestsRoute) {
  const auto& c = GetParam();
  const EnvironmentLookup environment = [&](const char* name) -> std::optional<std::string> {
    auto found = c.environment.find(name);
    if (found == c.environment.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(choose_proxy(c.settings, c.script_answer, c.url, environment), c.choice) << c.url;
}

const SystemProxySettings fixed{false, "", "proxy.example:3128", "<local>;*.internal.example"};
const SystemProxySettings per_scheme{false, "", "http=p1.example:3128;https=p2.example:3129", ""};
const SystemProxySettings scripted{true, "http://wpad.example/proxy.pac", "proxy.example:3128", "*.internal.example"};
const std::optional<std::string> no_script;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceRules,
    ::testing::Values(
        ChoiceCase{"FixedProxy", fixed, no_script, "https://updates.example.net/a.zip", {}, {Proxy, "http://proxy.example:3128"}},
        ChoiceCase{"FixedProxyBypassedByName", fixed, no_script, "https://cdn.internal.example/", {}, {Direct, ""}},
        ChoiceCase{"FixedProxyBypassedAsLocal", fixed, no_script, "http://fileserver/", {}, {Direct, ""}},
        ChoiceCase{"PerSchemeHttp", per_scheme, no_script, "http://a.example/", {}, {Proxy, "http://p1.example:3128"}},
        ChoiceCase{"PerSchemeHttps", per_scheme, no_script, "https://a.example/", {}, {Proxy, "http://p2.example:3129"}},
        ChoiceCase{"NoSettings", {}, no_script, "https://a.example/", {}, {Direct, ""}},
        ChoiceCase{"ScriptSaysDirect", scripted, "DIRECT", "https://a.example/", {}, {Direct, ""}},
        ChoiceCase{"ScriptNamesAProxy", scripted, "PROXY s.example:8080; PROXY t.example:8080", "https://a.example/", {},
                   {Proxy, "http://s.example:8080"}},
        ChoiceCase{"ScriptOverridesTheBypassList", scripted, "PROXY s.example:8080", "https://cdn.internal.example/", {},
                   {Proxy, "http://s.example:8080"}},
        ChoiceCase{"NoScriptFallsBackToTheFixedProxy", scripted, no_script, "https://a.example/", {},
                   {Proxy, "http://proxy.example:3128"}},
        ChoiceCase{"NoScriptFallsBackToTheBypassList", scripted, no_script, "https://cdn.internal.example/", {},
                   {Direct, ""}},
        ChoiceCase{"EnvironmentHttpProxyForHttp", fixed, no_script, "http://a.example/", {{"http_proxy", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentHttpProxyNotForHttps", fixed, no_script, "https://a.example/", {{"http_proxy", "e:1"}},
                   {Proxy, "http://proxy.example:3128"}},
        ChoiceCase{"EnvironmentUpperCaseHttpProxyIgnored", fixed, no_script, "http://a.example/",
                   {{"HTTP_PROXY", "e:1"}}, {Proxy, "http://proxy.example:3128"}},
        ChoiceCase{"EnvironmentHttpsProxy", fixed, no_script, "https://a.example/", {{"https_proxy", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentUpperCaseHttpsProxy", fixed, no_script, "https://a.example/", {{"HTTPS_PROXY", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentAllProxy", fixed, no_script, "http://a.example/", {{"all_proxy", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentUpperCaseAllProxy", fixed, no_script, "https://a.example/", {{"ALL_PROXY", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentEmptyValueIsNone", fixed, no_script, "https://a.example/", {{"https_proxy", ""}},
                   {Proxy, "http://proxy.example:3128"}},
        ChoiceCase{"EnvironmentBeatsTheScript", scripted, "DIRECT", "https://a.example/", {{"https_proxy", "e:1"}},
                   {Environment, ""}},
        ChoiceCase{"EnvironmentBeatsDirect", SystemProxySettings{}, no_script, "https://a.example/",
                   {{"all_proxy", "e:1"}}, {Environment, ""}},
        ChoiceCase{"UnreadableAddressLeftToLibcurl", fixed, no_script, "http://exa mple/", {}, {Environment, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor::http::detail

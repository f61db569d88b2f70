/*
 * Checks the argument list that build_client_arguments makes from a LaunchRequest, without
 * starting a program. base_request supplies one valid windowed request, and the later tests change
 * a copy of it, so an expected list differs from the full one just where the changed field shows.
 * Port and protocol texts that are no numbers give way to defaults, while a windowed resolution
 * that cannot be split raises ClientStartError.
 */
#include "client_command.h"
#include "errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallemor {
namespace {

using Args = std::vector<std::string>;

LaunchRequest base_request() {
  LaunchRequest request;
  request.client_path = "/opt/game/LiveServerClient/qorvex.exe";
  request.character_name = "Sir Lance";
  request.password = "open sesame";
  request.server_host = "play.example.org";
  request.server_port = "52000";
  request.protocol = "35";
  // 1 + 4 + 64 is 69, the decimal text expected after -o.
  request.option_mask = 1 | 4 | 64;
  request.resolution = "800x600";
  request.windowed = true;
  return request;
}

// The order is part of the contract: the client path is element 0, each value follows its switch,
// and a windowed 800x600 ends as two pairs, which makes 19 elements.
TEST(ClientArguments, FullListInOrder) {
  EXPECT_EQ(build_client_arguments(base_request()),
            (Args{"/opt/game/LiveServerClient/qorvex.exe", "-u", "Sir Lance", "-p", "open sesame", "-d",
                  "play.example.org", "-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}));
}

// The base port and protocol equal the fallbacks, so "abc" gives 52000 and "3.5" gives 35. Valid
// numbers are normalised as text: "+0036" becomes 36 and "-0" becomes 0, yet a port of 24 digits
// comes through whole, which a 64-bit integer could not hold.
TEST(ClientArguments, FieldVariations) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(LaunchRequest&);
    Args expected_from_port_on;  // "-t" onwards
  };
  const Case cases[] = {
      {"full screen keeps the whole resolution", [](LaunchRequest& r) { r.windowed = false; r.resolution = "1600x1200"; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-r", "1600x1200"}},
      {"windowed splits at the x", [](LaunchRequest& r) { r.resolution = "1600x1000"; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-w", "1600", "-h", "1000"}},
      {"port that is no number", [](LaunchRequest& r) { r.server_port = "abc"; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"protocol that is no number", [](LaunchRequest& r) { r.protocol = "3.5"; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"empty texts fall back", [](LaunchRequest& r) { r.server_port = ""; r.protocol = "  "; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"spaces, signs and leading zeros", [](LaunchRequest& r) { r.server_port = " \t7171 "; r.protocol = "+0036"; },
       {"-t", "7171", "-v", "36", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"a sign alone is no number", [](LaunchRequest& r) { r.server_port = "-"; r.protocol = "-0"; },
       {"-t", "52000", "-v", "0", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"digits beyond 64 bits are kept", [](LaunchRequest& r) { r.server_port = "123456789012345678901234"; },
       {"-t", "123456789012345678901234", "-v", "35", "-m", "4", "-o", "69", "-w", "800", "-h", "600"}},
      {"mask zero", [](LaunchRequest& r) { r.option_mask = 0; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "0", "-w", "800", "-h", "600"}},
      {"every flag", [](LaunchRequest& r) { r.option_mask = 524287; },
       {"-t", "52000", "-v", "35", "-m", "4", "-o", "524287", "-w", "800", "-h", "600"}},
  };
  for (const auto& c : cases) {
    LaunchRequest request = base_request();
    c.change(request);
    Args arguments = build_client_arguments(request);
    // Stops here if the list is short, because begin() + 7 would otherwise run past its end.
    ASSERT_GE(arguments.size(), 7u) << c.what;
    // Skips the path and the -u, -p and -d pairs: 1 + 3 * 2 = 7 elements.
    EXPECT_EQ(Args(arguments.begin() + 7, arguments.end()), c.expected_from_port_on) << c.what;
  }
}

// Quotes, outer spaces and shell characters must arrive unchanged. The password itself contains
// "-p -t 1", and the count of 19 shows that it was not split into further switches.
TEST(ClientArguments, NamesAndPasswordsStayWholeArguments) {
  LaunchRequest request = base_request();
  request.character_name = "  (The \"Old\" One)  ";
  request.password = "-p -t 1 ; rm -rf \\ $HOME";
  Args arguments = build_client_arguments(request);
  EXPECT_EQ(arguments[2], request.character_name);
  EXPECT_EQ(arguments[4], request.password);
  EXPECT_EQ(arguments.size(), 19u);
}

// The base request is windowed, so width and height have to be split at an x. "800*600" offers no
// such place, and unlike a bad port it gets no fallback.
TEST(ClientArguments, WindowedResolutionWithoutAnXIsRefused) {
  LaunchRequest request = base_request();
  request.resolution = "800*600";
  EXPECT_THROW(build_client_arguments(request), ClientStartError);
}

}  // namespace
}  // namespace tallemor

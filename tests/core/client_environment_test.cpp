/*
 * Checks two helpers used around starting a client: client_environment, which turns the launcher's
 * environment into the client's, and is_windows_program_header, which tells a Windows program by
 * its leading bytes. Both work on values passed in, so no process is started and no file is read.
 * The environment cases run through one table, while most header cases start from bytes built by
 * program_header, some of them damaged afterwards.
 */
#include "client_environment.h"
#include "windows_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace tallemor {
namespace {

using ::testing::UnorderedElementsAreArray;

// Additions win over an inherited value, so WINEPREFIX=/old is replaced. Defaults yield to one, so
// WINEDEBUG stays +relay while the unset LANG is filled in. LD_PRELOAD is split at colons and at
// spaces, and it disappears when no entry is left, although EMPTY= is passed on.
TEST(ClientEnvironment, LauncherOnlySettingsGoAndTheRunnersComeIn) {
  struct Case {
    const char* what;
    std::vector<std::string> launcher;
    std::map<std::string, std::string> additions;
    std::map<std::string, std::string> defaults;
    std::vector<std::string> client;
  };
  const Case cases[] = {
      {"Qt's platform and plugin settings are the launcher's",
       {"QT_QPA_PLATFORM=offscreen", "QT_QPA_PLATFORM_PLUGIN_PATH=/p", "QT_PLUGIN_PATH=/q", "QT_SCALE_FACTOR=2",
        "HOME=/home/p", "EMPTY="},
       {},
       {},
       {"QT_SCALE_FACTOR=2", "HOME=/home/p", "EMPTY="}},
      {"sanitizer runtimes leave LD_PRELOAD, overlays stay",
       {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libasan.so.8:/opt/overlay/liboverlay.so libubsan.so.1"},
       {},
       {},
       {"LD_PRELOAD=/opt/overlay/liboverlay.so"}},
      {"a preload of sanitizers only is dropped whole",
       {"LD_PRELOAD=libasan.so.8 /usr/lib/clang/14/lib/linux/libclang_rt.asan-x86_64.so", "A=1"},
       {},
       {},
       {"A=1"}},
      {"additions replace, defaults only fill gaps",
       {"WINEPREFIX=/old", "WINEDEBUG=+relay", "PATH=/usr/bin"},
       {{"WINEPREFIX", "/home/p/.wine-qorvex"}},
       {{"WINEDEBUG", "-all"}, {"LANG", "C.UTF-8"}},
       {"WINEDEBUG=+relay", "PATH=/usr/bin", "WINEPREFIX=/home/p/.wine-qorvex", "LANG=C.UTF-8"}},
  };
  for (const auto& c : cases) {
    // The order is free but the match is exact in number, so a stale second WINEPREFIX entry would
    // fail.
    EXPECT_THAT(client_environment(c.launcher, c.additions, c.defaults), UnorderedElementsAreArray(c.client))
        << c.what;
  }
}

// A minimal PE layout: "MZ", the signature's offset at 0x3C, "PE\0\0" there.
std::string program_header(std::uint32_t signature_at, std::string_view signature = std::string_view("PE\0\0", 4)) {
  // At least 0x40 bytes, so that the offset field at 0x3C to 0x3F exists however small
  // signature_at is.
  std::string header(std::max<std::size_t>(signature_at + signature.size(), 0x40), '\0');
  header[0] = 'M';
  header[1] = 'Z';
  std::memcpy(header.data() + 0x3C, &signature_at, 4);  // little-endian on every target here
  header.replace(signature_at, signature.size(), signature);
  return header;
}

TEST(WindowsProgram, RecognisedByItsHeadersNotItsName) {
  EXPECT_TRUE(is_windows_program_header(program_header(0x80)));
  // 0x40 puts the signature directly behind the offset field.
  EXPECT_TRUE(is_windows_program_header(program_header(0x40)));
  EXPECT_FALSE(is_windows_program_header(program_header(0x80, "NE\0\0")));  // a 16-bit program
  EXPECT_FALSE(is_windows_program_header("#!/bin/sh\nexec game\n"));
  EXPECT_FALSE(is_windows_program_header("\x7f" "ELF"));
  EXPECT_FALSE(is_windows_program_header("MZ"));
  std::string beyond = program_header(0x80);
  // Cuts the 0x84 bytes to 0x82, which leaves just two of the signature's four bytes.
  beyond.resize(0x82);  // the signature's offset points past the end
  EXPECT_FALSE(is_windows_program_header(beyond));
  std::string far = program_header(0x40);
  // The field is little-endian, so its last byte turns 0x40 into 0xFF000040, far beyond the 0x44
  // bytes present.
  far[0x3F] = '\xFF';  // an offset of almost 4 GiB
  EXPECT_FALSE(is_windows_program_header(far));
}

}  // namespace
}  // namespace tallemor

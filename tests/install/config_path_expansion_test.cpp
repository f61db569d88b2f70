#include "properties.h"
#include "home_variable.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

using testing::ScopedEnv;

class ConfigPathExpansion : public ::testing::Test {
 protected:
  ScopedEnv home{testing::HOME_VARIABLE, "/home/player"};
  ScopedEnv root{"TALLEMOR_T_ROOT", "/games/root"};
  ScopedEnv empty{"TALLEMOR_T_EMPTY", ""};
  ScopedEnv indirect{"TALLEMOR_T_INDIRECT", "$TALLEMOR_T_ROOT"};
  ScopedEnv tilde{"TALLEMOR_T_TILDE", "~"};
  ScopedEnv unset{"TALLEMOR_T_UNSET", std::nullopt};
  ScopedEnv unset_longer{"TALLEMOR_T_ROOTX", std::nullopt};
};

TEST_F(ConfigPathExpansion, EmptyTextGivesNothing) { EXPECT_EQ(_expand_config_path(""), std::nullopt); }

TEST_F(ConfigPathExpansion, ReferencesAndHome) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const Case cases[] = {
      {"$TALLEMOR_T_ROOT/client", "/games/root/client"},
      {"${TALLEMOR_T_ROOT}client", "/games/rootclient"},
      {"%TALLEMOR_T_ROOT%\\client\\qorvex.exe", "/games/root\\client\\qorvex.exe"},
      {"$TALLEMOR_T_ROOT$TALLEMOR_T_ROOT", "/games/root/games/root"},
      {"$TALLEMOR_T_EMPTY/x", "/x"},
      // The longest name is taken, and a value is not expanded again.
      {"$TALLEMOR_T_ROOTX", "$TALLEMOR_T_ROOTX"},
      {"$TALLEMOR_T_INDIRECT", "$TALLEMOR_T_ROOT"},
      // Unset variables stay as written, and scanning goes on after them.
      {"$TALLEMOR_T_UNSET/a", "$TALLEMOR_T_UNSET/a"},
      {"${TALLEMOR_T_UNSET}/a", "${TALLEMOR_T_UNSET}/a"},
      {"%TALLEMOR_T_UNSET%/a/%TALLEMOR_T_ROOT%", "%TALLEMOR_T_UNSET%/a//games/root"},
      // A "$" or "%" that starts no reference is plain text.
      {"cost $ 5/$/x$", "cost $ 5/$/x$"},
      {"50% off", "50% off"},
      {"%%", "%%"},
      {"${}x${", "${}x${"},
      {"${TALLEMOR_T_ROOT", "${TALLEMOR_T_ROOT"},
      // Then a leading "~" on its own or before a separator.
      {"~", "/home/player"},
      {"~/games", "/home/player/games"},
      {"$TALLEMOR_T_TILDE/games", "/home/player/games"},
      {"~other/games", "~other/games"},
      {"games/~", "games/~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_expand_config_path(c.raw), c.expected) << c.raw;
  }
}

TEST_F(ConfigPathExpansion, HomeAtTheRootGivesNoDoubleSeparator) {
  ScopedEnv root_home{testing::HOME_VARIABLE, "/"};
  EXPECT_EQ(_expand_config_path("~/x"), "/x");
  EXPECT_EQ(_expand_config_path("~"), "/");
}

}  // namespace
}  // namespace tallemor

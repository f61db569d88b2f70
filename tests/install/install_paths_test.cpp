#include "install_paths.h"
#include "home_variable.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

class InstallPaths : public ::testing::Test {
 protected:
  TempDir dir;

  fs::path make_folder(const fs::path& relative) {
    fs::create_directories(dir / relative);
    return dir / relative;
  }
  void put_client(const fs::path& folder) { write_file(folder / "qorvex.exe", "client"); }
};

TEST_F(InstallPaths, LauncherInsideTheClientFolderMovesTheRootUp) {
  fs::path base = make_folder("Game/LiveServerClient");
  auto [root, launch] = _resolve_install_paths(base);
  EXPECT_EQ(root, dir / "Game");
  EXPECT_EQ(launch, base);
  EXPECT_EQ(_resolve_qorvex_path(base), base / "qorvex.exe");
}

TEST_F(InstallPaths, ClientFolderNameIgnoresCase) {
  for (const char* name : {"LIVESERVERCLIENT", "liveserverclient", "LiveServerclient"}) {
    SCOPED_TRACE(name);
    fs::path base = make_folder(fs::path("Game") / name);
    EXPECT_EQ(_resolve_install_paths(base).first, dir / "Game");
    EXPECT_EQ(_resolve_install_root(base / "", ""), dir / "Game");
    // Whatever the file system makes of the name, the client next to the
    // launcher is found.
    put_client(base);
    EXPECT_TRUE(fs::equivalent(_resolve_qorvex_path(base), base / "qorvex.exe"));
    fs::remove_all(dir / "Game");
  }
  // Only the whole name counts.
  fs::path base = make_folder("Game/LiveServerClient2");
  EXPECT_EQ(_resolve_install_paths(base).first, base);
}

TEST_F(InstallPaths, GameFolderWithAClientSubFolder) {
  fs::path base = make_folder("Game");
  fs::path client_folder = make_folder("Game/LiveServerClient");
  auto [root, launch] = _resolve_install_paths(base);
  EXPECT_EQ(root, base);
  EXPECT_EQ(launch, client_folder);

  // No client anywhere: the launch folder's candidate names the missing file.
  EXPECT_EQ(_resolve_qorvex_path(base), client_folder / "qorvex.exe");
  // Only next to the launcher: the second candidate.
  put_client(base);
  EXPECT_EQ(_resolve_qorvex_path(base), base / "qorvex.exe");
  // In both places: the launch folder comes first.
  put_client(client_folder);
  EXPECT_EQ(_resolve_qorvex_path(base), client_folder / "qorvex.exe");
}

TEST_F(InstallPaths, LaunchCommandAfterExpansion) {
  fs::path base = make_folder("Launcher");
  make_folder("Games/Client/.settings");
  write_file(dir / "Games/Client/runner", "not a folder");
  ScopedEnv games{"TALLEMOR_T_GAMES", path_to_utf8(dir / "Games")};
  struct Case {
    std::string launch_command;
    fs::path expected_launch;  // relative to the temporary folder
  };
  const Case cases[] = {
      // A file name with an extension: its folder.
      {"%TALLEMOR_T_GAMES%/Client/qorvex.exe", "Games/Client"},
      {"${TALLEMOR_T_GAMES}/Client/run.bat", "Games/Client"},
      // No extension: the path itself is the folder.
      {"$TALLEMOR_T_GAMES/Client", "Games/Client"},
      {"$TALLEMOR_T_GAMES/Client/", "Games/Client"},
      {"$TALLEMOR_T_GAMES/Client/.settings", "Games/Client/.settings"},
      // Only a path that doesn't exist falls back, whatever it names.
      {"$TALLEMOR_T_GAMES/Client/runner", "Games/Client/runner"},
      // Folders that don't exist fall back to the launcher's folder.
      {"%TALLEMOR_T_GAMES%/Missing/qorvex.exe", "Launcher"},
      {"$TALLEMOR_T_GAMES/Client/name.", "Launcher"},
      {"%TALLEMOR_T_UNSET_GAMES%/Client/qorvex.exe", "Launcher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.launch_command);
    write_file(base / "launcher.properties", "launchCommand=" + c.launch_command + "\n");
    auto [root, launch] = _resolve_install_paths(base);
    EXPECT_EQ(root, base);
    EXPECT_EQ(launch.lexically_normal(), (dir / c.expected_launch).lexically_normal());
  }
}

TEST_F(InstallPaths, LaunchCommandFolderHoldsTheClient) {
  fs::path base = make_folder("Launcher");
  fs::path client_folder = make_folder("Games/Client");
  ScopedEnv games{"TALLEMOR_T_GAMES", path_to_utf8(dir / "Games")};
  write_file(dir / "launcher.properties", "launchCommand=%TALLEMOR_T_GAMES%/Client/qorvex.exe\n");
  put_client(base);
  // Only next to the launcher so far.
  EXPECT_EQ(_resolve_qorvex_path(base), base / "qorvex.exe");
  put_client(client_folder);
  EXPECT_EQ(_resolve_qorvex_path(base), client_folder / "qorvex.exe");
}

TEST_F(InstallPaths, GameDirectoryPicksTheRootAndItsClientFolder) {
  fs::path base = make_folder("Launcher");
  fs::path client_folder = make_folder("Home/Games/Tallemor/LiveServerClient");
  ScopedEnv home{testing::HOME_VARIABLE, path_to_utf8(dir / "Home")};
  write_file(base / "launcher.properties", "gameDirectory = ~/Games/Tallemor\n");
  auto [root, launch] = _resolve_install_paths(base);
  EXPECT_EQ(root, dir / "Home/Games/Tallemor");
  EXPECT_EQ(launch, client_folder);

  // A root that doesn't exist is kept as written; the launch folder falls back.
  // Forward slashes: in a properties file a backslash starts an escape.
  write_file(base / "launcher.properties", "gameDirectory=" + testing::properties_value(dir / "Nowhere") + "\n");
  std::tie(root, launch) = _resolve_install_paths(base);
  EXPECT_EQ(root, dir / "Nowhere");
  EXPECT_EQ(launch, base);
  EXPECT_EQ(_resolve_qorvex_path(base), base / "qorvex.exe");

  // A relative root stays relative.
  EXPECT_EQ(_resolve_install_root(base, "games/root"), fs::path("games/root"));
}

}  // namespace
}  // namespace tallemor

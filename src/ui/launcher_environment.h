#pragma once
// Everything the launcher's windows take from their surroundings, so that a
// test can give each launcher its own folder, settings file, password store
// and message boxes.

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "settings.h"
#include "update_check.h"

namespace tallemor {

class CredentialStore;
class MessageBoxes;
struct LaunchRequest;

struct LauncherEnvironment {
  // Folder of the installation's launcher: properties file, client lookup,
  // window icon ("res/launcher.ico") and error log.
  std::filesystem::path base_dir;
  // The per-user settings file.
  std::filesystem::path config_path;
  // Saved passwords; not owned.
  CredentialStore* credential_store = nullptr;
  // Every message box and question; not owned.
  MessageBoxes* message_boxes = nullptr;
  // Opens an address in the system's default web browser.
  std::function<void(const std::string& url)> open_url;
  // The settings, when their reading was started before the window; the
  // window reads them itself otherwise.
  std::shared_future<SettingsRecord> settings_read_ahead;
  // Starts the game client for PLAY; empty: start_client. Lets a test see
  // when the client starts.
  std::function<void(const LaunchRequest&)> start_client;
  // What PLAY's update does to the disk and the clock; a test refuses files
  // through it as a running client would.
  UpdateSeams update_seams;

  // BASE_DIR(), CONFIG_PATH(), default_credential_store(), the toolkit's
  // message boxes and the desktop's browser.
  static LauncherEnvironment production();

  // Starts reading the settings on a thread of their own. The credential
  // store's first answer is the slowest step of starting, so a program calls
  // this before it starts the toolkit. Nothing is read for an installation
  // without its client, where the window never gets as far as the settings.
  void read_settings_ahead();

  std::filesystem::path icon_path() const { return base_dir / "res" / "launcher.ico"; }
};

}  // namespace tallemor

#pragma once
// A launcher in a temporary installation with its own settings file,
// password store and recorded message boxes.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_command.h"
#include "credential_store.h"
#include "launcher.h"
#include "recording_message_boxes.h"
#include "scripted_account_service.h"
#include "temp_dir.h"

namespace tallemor::testing {

class LauncherFixture : public ::testing::Test {
 protected:
  LauncherFixture() {
    std::filesystem::create_directories(base);
    std::filesystem::create_directories(config.parent_path());
  }

  ~LauncherFixture() override {
    launcher.reset();
    // Windows closed during the test are deleted once control is back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void install_client() { write_file(base / "qorvex.exe", "stand-in client"); }

  void point_at(const ScriptedAccountService& service) {
    write_file(base / "launcher.properties", "accountApiUrl=" + service.login_url() + "\naccountApiTimeout=5000\n");
  }

  LauncherEnvironment environment() {
    LauncherEnvironment env;
    env.base_dir = base;
    env.config_path = config;
    env.credential_store = &store;
    env.message_boxes = &boxes;
    env.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
    // The client really starts; it counts once its start has succeeded.
    env.start_client = [this](const LaunchRequest& request) {
      tallemor::start_client(request);
      started_clients.push_back(request.character_name);
    };
    env.update_seams = update_seams;
    return env;
  }

  // Builds the launcher and, when it is ready, shows it as main() does.
  Launcher& start() {
    launcher = std::make_unique<Launcher>(environment());
    if (launcher->is_ready()) {
      launcher->show();
    }
    return *launcher;
  }

  std::string error_log() const { return read_file(base / "launcher_error.log"); }

  static std::vector<QWidget*> visible_windows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) {
        windows.push_back(widget);
      }
    }
    return windows;
  }

  TempDir temp;
  std::filesystem::path base = temp / "game";
  std::filesystem::path config = temp / "home" / ".tallemor_launcher.ini";
  MemoryCredentialStore store;
  RecordingMessageBoxes boxes;
  std::vector<std::string> opened_urls;
  // The character of every client PLAY started, in order.
  std::vector<std::string> started_clients;
  // Given to the updater by PLAY.
  UpdateSeams update_seams;
  std::unique_ptr<Launcher> launcher;
};

}  // namespace tallemor::testing

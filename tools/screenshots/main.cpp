// tallemor-screenshots OUTPUT_FOLDER
// Signs in to the demo account of an in-process reference account service
// and saves every window and dialog of the launcher as the toolkit draws them
// on the current display: main-window.png, character-window.png,
// client-options.png, account-settings.png, website-links.png,
// update-progress.png and message-box.png.
// Everything it needs lives in a temporary folder removed at the end; the
// user's settings file and keyring are not touched.

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QTimer>

#include "character_window.h"
#include "credential_store.h"
#include "launcher.h"
#include "message_boxes.h"
#include "reference_service.h"
#include "seed_file.h"
#include "update_progress_window.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("tallemor-screenshots-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Lets the windows settle (layout, first paint) before a picture is taken.
void settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// The dialog of that object name that is open now.
QWidget* open_window(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(name) && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

bool save(QWidget& window, const fs::path& file) {
  settle();
  if (!window.grab().save(QString::fromStdString(file.string()))) {
    std::cerr << "tallemor-screenshots: cannot write " << file << "\n";
    return false;
  }
  std::cout << "wrote " << file.string() << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tallemor-screenshots OUTPUT_FOLDER\n";
    return 2;
  }
  QApplication app(argc, argv);
  const fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);

  tallemor::reference::ReferenceAccountService service;
  tallemor::reference::load_seed_file(TALLEMOR_DEMO_SEED, service.directory());
  service.start();

  // A demo installation: properties pointing at the service, a client file
  // for the start-up check and the window icon.
  ScratchFolder scratch;
  const fs::path base = scratch.path() / "game";
  fs::create_directories(base / "res");
  fs::copy_file(TALLEMOR_ICON_FILE, base / "res" / "launcher.ico");
  std::ofstream(base / "qorvex.exe") << "stand-in\n";
  std::ofstream(base / "launcher.properties") << "accountApiUrl=" << service.login_url() << "\n";

  tallemor::MemoryCredentialStore store;
  store.entries["demo@example.net"] = "tallemor-demo";
  std::ofstream(scratch.path() / "settings.ini")
      << "[recent]\ncharacters = demo@example.net\nemail = demo@example.net\n\n[options]\nmask = 0\n"
         "resolution = 800x600\nprotocol = 35\nwindowed = True\n\n[passwords]\n\n";
  tallemor::QtMessageBoxes boxes(base / "res" / "launcher.ico");
  tallemor::LauncherEnvironment environment;
  environment.base_dir = base;
  environment.config_path = scratch.path() / "settings.ini";
  environment.credential_store = &store;
  environment.message_boxes = &boxes;
  environment.open_url = [](const std::string&) {};

  tallemor::Launcher launcher(environment);
  if (!launcher.is_ready()) {
    return 1;
  }
  launcher.show();
  if (!save(launcher, output / "main-window.png")) {
    return 1;
  }

  launcher.sign_in();
  if (launcher.character_popup.isNull()) {
    std::cerr << "tallemor-screenshots: the demo sign-in did not open the character window\n";
    return 1;
  }
  tallemor::CharacterWindow& characters = *launcher.character_popup;
  characters.char_list->setCurrentRow(1);
  characters.name_entry->setText(QStringLiteral("Nova"));
  if (!save(characters, output / "character-window.png")) {
    return 1;
  }

  // The dialogs, each opened from the window the player opens it from.
  struct Dialog {
    const char* name;
    const char* file;
    std::function<void()> open;
  };
  const Dialog dialogs[] = {
      {"client_options_dialog", "client-options.png", [&] { characters.options_btn->click(); }},
      {"account_settings_dialog", "account-settings.png", [&] { characters.account_btn->click(); }},
      {"website_links_dialog", "website-links.png", [&] { characters.website_btn->click(); }},
  };
  for (const auto& dialog : dialogs) {
    dialog.open();
    QWidget* window = open_window(dialog.name);
    if (window == nullptr || !save(*window, output / dialog.file)) {
      std::cerr << "tallemor-screenshots: no " << dialog.name << "\n";
      return 1;
    }
    static_cast<QDialog*>(window)->hide();
    window->deleteLater();
  }

  // A message box, pictured while it waits for its answer.
  bool box_saved = false;
  QTimer::singleShot(300, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
        box_saved = save(*box, output / "message-box.png");
        box->button(QMessageBox::No)->click();
      }
    }
  });
  boxes.ask_yes_no(&characters, "Delete Character", "Are you sure you want to delete Brisa?");
  if (!box_saved) {
    return 1;
  }
  characters.close_popup();

  // The progress window half-way through a download.
  {
    tallemor::UpdateProgressWindow progress(launcher);
    progress.progress().on_text("Downloading update from Dropbox...");
    constexpr std::uint64_t total = 48 * 1024 * 1024;
    progress.progress().on_amount(tallemor::ProgressPhase::Download, 0, total);
    progress.show();
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    progress.progress().on_amount(tallemor::ProgressPhase::Download, 3 * 1024 * 1024, total);
    if (!save(progress, output / "update-progress.png")) {
      return 1;
    }
  }
  service.stop();
  return 0;
}

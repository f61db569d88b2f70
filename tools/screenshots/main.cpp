// tallemor-screenshots OUTPUT_FOLDER
// Signs in to the demo account of an in-process reference account service
// and saves the main window ("main-window.png") and the character window
// ("character-window.png") as the toolkit draws them on the current display.
// Everything it needs lives in a temporary folder removed at the end; the
// user's settings file and keyring are not touched.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>

#include "character_window.h"
#include "credential_store.h"
#include "launcher.h"
#include "message_boxes.h"
#include "reference_service.h"
#include "seed_file.h"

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
  characters.close_popup();
  service.stop();
  return 0;
}

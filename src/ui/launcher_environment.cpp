#include "launcher_environment.h"

#include <QDesktopServices>
#include <QUrl>

#include "base_dir.h"
#include "credential_store.h"
#include "defaults.h"
#include "install_paths.h"
#include "message_boxes.h"

namespace tallemor {

LauncherEnvironment LauncherEnvironment::production() {
  LauncherEnvironment environment;
  environment.base_dir = BASE_DIR();
  environment.config_path = CONFIG_PATH();
  environment.credential_store = &default_credential_store();
  // One set of boxes for the whole run.
  static QtMessageBoxes boxes(ICON_PATH());
  environment.message_boxes = &boxes;
  environment.open_url = [](const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  };
  return environment;
}

void LauncherEnvironment::read_settings_ahead() {
  try {
    std::error_code error;
    if (!std::filesystem::exists(_resolve_qorvex_path(base_dir), error)) {
      return;
    }
  } catch (...) {
    // The window reports an unreadable properties file when it looks for
    // the client itself.
    return;
  }
  settings_read_ahead = std::async(std::launch::async, [config_path = config_path, store = credential_store] {
                          return load_config(config_path, *store);
                        }).share();
}

}  // namespace tallemor

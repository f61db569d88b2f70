#include "launcher_environment.h"

#include <QDesktopServices>
#include <QUrl>

#include "base_dir.h"
#include "credential_store.h"
#include "defaults.h"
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

}  // namespace tallemor

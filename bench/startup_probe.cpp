// One start of the launcher's main window for the start-up benchmark (see
// startup_bench.cpp), built as main() builds it.
//   startup_probe FD    writes one byte to FD once painted, then exits

#include <cstdlib>
#include <memory>

#include <QApplication>

#include "first_paint.h"
#include "font_warm_up.h"
#include "launcher.h"
#include "launcher_environment.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  const tallemor::FontWarmUp font_warm_up;
  auto environment = tallemor::LauncherEnvironment::production();
  environment.read_settings_ahead();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  FirstPaint first_paint(std::atoi(argv[1]));

  auto launcher = std::make_unique<tallemor::Launcher>(std::move(environment));
  if (!launcher->is_ready()) {
    return 1;
  }
  launcher->installEventFilter(&first_paint);
  launcher->show();
  return QApplication::exec();
}

// One start for the start-up benchmark (see startup_bench.cpp):
//   startup_probe bare FD       a bare window of the launcher's size
//   startup_probe launcher FD   the launcher's main window, built as main() does
// Writes one byte to FD once the window has been painted, then exits.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "font_warm_up.h"
#include "launcher.h"
#include "launcher_environment.h"

namespace {

// Reports the first paint once it is on its way to the screen.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(int fd) : fd_(fd) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      QTimer::singleShot(0, [this] {
        const char done = '1';
        (void)!write(fd_, &done, 1);
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int fd_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string mode = argv[1];
  std::optional<tallemor::FontWarmUp> font_warm_up;
  auto environment = tallemor::LauncherEnvironment::production();
  if (mode != "bare") {
    font_warm_up.emplace();
    environment.read_settings_ahead();
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  FirstPaint first_paint(std::atoi(argv[2]));

  std::unique_ptr<QWidget> window;
  if (mode == "bare") {
    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Tallemor Launcher"));
    window->setFixedSize(460, 370);
  } else {
    auto launcher = std::make_unique<tallemor::Launcher>(std::move(environment));
    if (!launcher->is_ready()) {
      return 1;
    }
    window = std::move(launcher);
  }
  window->installEventFilter(&first_paint);
  window->show();
  return QApplication::exec();
}

// One start of a bare Qt window of the launcher's size, for the start-up
// benchmark (see startup_bench.cpp). A program of its own that links Qt alone,
// so it loads no more libraries than any Qt program would.
//   bare_window_probe FD    writes one byte to FD once painted, then exits

#include <cstdlib>

#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  QApplication app(argc, argv);
  FirstPaint first_paint(std::atoi(argv[1]));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Tallemor Launcher"));
  window.setFixedSize(460, 370);
  window.installEventFilter(&first_paint);
  window.show();
  return QApplication::exec();
}

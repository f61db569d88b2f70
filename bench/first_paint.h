#pragma once
// Tells the start-up benchmark that a probe's window has been painted: writes
// one byte to a pipe once the first paint is on its way to the screen, then
// ends the event loop.

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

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

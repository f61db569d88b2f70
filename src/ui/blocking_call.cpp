#include "blocking_call.h"

#include <exception>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>

namespace tallemor {

namespace {

// Holds back the window manager's close requests while blocking work runs;
// the windows' state must not change under the work's feet.
class CloseRequestFilter : public QObject {
 public:
  CloseRequestFilter() { QCoreApplication::instance()->installEventFilter(this); }
  ~CloseRequestFilter() override {
    if (auto* app = QCoreApplication::instance()) {
      app->removeEventFilter(this);
    }
  }
  CloseRequestFilter(const CloseRequestFilter&) = delete;
  CloseRequestFilter& operator=(const CloseRequestFilter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && event->spontaneous()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void _run_blocking_call(const std::function<void()>& work) {
  if (QCoreApplication::instance() == nullptr) {
    work();
    return;
  }
  CloseRequestFilter close_filter;
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&work, &failure, &loop] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the quit also arrives when the loop has not started yet.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace tallemor

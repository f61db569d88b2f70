#include "blocking_call.h"

#include <exception>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QWidget>

namespace tallemor {

namespace {

// Property of a window whose widgets take input while work runs.
constexpr const char* INPUT_DURING_WORK = "tallemorInputDuringWork";

bool is_player_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

bool accepts_input_during_work(const QObject* receiver) {
  if (!receiver->isWidgetType()) {
    // The window-system side hands widget input on to the widget itself,
    // which is where it is judged.
    return true;
  }
  const QWidget* window = static_cast<const QWidget*>(receiver)->window();
  return window != nullptr && window->property(INPUT_DURING_WORK).toBool();
}

// While blocking work runs, drops the player's input and the window
// manager's close requests, except for the windows that take them: the windows' state must not change under the
// work's feet, and input held back would act on a state the player never saw.
class InputDuringWorkFilter : public QObject {
 public:
  InputDuringWorkFilter() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputDuringWorkFilter() override {
    if (auto* app = QCoreApplication::instance()) {
      app->removeEventFilter(this);
    }
  }
  InputDuringWorkFilter(const InputDuringWorkFilter&) = delete;
  InputDuringWorkFilter& operator=(const InputDuringWorkFilter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window that takes input meanwhile takes its close request too (the
    // progress window's close skips the update).
    if (event->type() == QEvent::Close && event->spontaneous() && !accepts_input_during_work(watched)) {
      event->ignore();
      return true;
    }
    if (is_player_input(event->type()) && !accepts_input_during_work(watched)) {
      event->accept();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void accept_input_during_blocking_calls(QWidget* window) { window->setProperty(INPUT_DURING_WORK, true); }

void _run_blocking_call(const std::function<void()>& work) {
  if (QCoreApplication::instance() == nullptr) {
    work();
    return;
  }
  InputDuringWorkFilter input_filter;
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
  // Input is delivered, and so dropped by the filter, rather than excluded:
  // excluded input would only be held back and replayed once the work is done.
  loop.exec();
  worker.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace tallemor

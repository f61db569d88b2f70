/*
 * Ties the wait cursor and the disabled button to an object's scope, delivering pending non-input
 * events after each change.
 */
#include "busy_state.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QWidget>

namespace tallemor {

BusyState::BusyState(QWidget& window, QPushButton& button) : window_(window), button_(button) {
  window_.setCursor(Qt::WaitCursor);
  button_.setEnabled(false);
  // Visible before the request blocks.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyState::~BusyState() {
  window_.unsetCursor();
  // Enabled whatever its earlier state, so the button must have been usable before.
  button_.setEnabled(true);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tallemor

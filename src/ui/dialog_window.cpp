#include "dialog_window.h"

#include <QCloseEvent>
#include <QPushButton>

#include "launcher.h"
#include "theme.h"

namespace tallemor {

DialogWindow::DialogWindow(QWidget* owner, const QString& title, const Launcher& launcher) : QDialog(owner) {
  setWindowTitle(title);
  // The other launcher windows take no input while a dialog is open.
  setWindowModality(Qt::ApplicationModal);
  setAutoFillBackground(true);
  launcher.apply_window_icon(this);
}

void DialogWindow::destroy_dialog() {
  hide();
  deleteLater();
}

void DialogWindow::finish_layout() {
  fix_window_size(this);
  // Return in an entry must not press whichever button comes first (say,
  // "Update Email" while typing a new password): buttons act on a click or Space.
  for (auto* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
}

void DialogWindow::reject() { request_close(); }

void DialogWindow::closeEvent(QCloseEvent* event) {
  // Whether the dialog really goes is up to the close action.
  event->ignore();
  request_close();
}

void DialogWindow::request_close() {
  if (on_close) {
    on_close();
  } else {
    destroy_dialog();
  }
}

}  // namespace tallemor

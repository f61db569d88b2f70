#pragma once
// A modal launcher dialog: kept above its owner, themed, fixed in size, with
// the window icon. Its Close button, the Escape key and the window manager's
// close all run one close action, so a dialog that saves on closing saves the
// same way whichever the player used.

#include <functional>

#include <QDialog>

class QCloseEvent;

namespace tallemor {

class Launcher;

class DialogWindow : public QDialog {
 public:
  // A window owned by and kept above `owner`, modal for the whole launcher.
  DialogWindow(QWidget* owner, const QString& title, const Launcher& launcher);

  // Runs when the player closes the dialog; without one the dialog is destroyed.
  std::function<void()> on_close;

  // Hides the dialog and deletes it once control is back in the event loop.
  void destroy_dialog();

  // Call once the layout is complete: the dialog keeps the size it asks for,
  // and Return in it presses no button.
  void finish_layout();

  // What the Close button, Escape and the window manager's close do.
  void request_close();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace tallemor

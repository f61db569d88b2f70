#include "message_boxes.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

#include "theme.h"

namespace tallemor {

namespace {

// Texts carry names and replies from the service; one that happens to look
// like markup must still show character for character.
void show_as_typed(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

// A box looks like the launcher's other windows: its buttons in the
// launcher's button style, and no stock picture that belongs to another look.
void dress_in_theme(QMessageBox& box) {
  box.setIcon(QMessageBox::NoIcon);
  for (QAbstractButton* button : box.buttons()) {
    set_named_style(button, PLAY_BUTTON);
    button->setIcon(QIcon());
  }
}

}  // namespace

QtMessageBoxes::QtMessageBoxes(std::filesystem::path icon_path) : icon_path_(std::move(icon_path)) {}

// Every kind looks alike, without a stock picture; the title says what the
// box is about.
void QtMessageBoxes::show(MessageKind /*kind*/, QWidget* owner, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner);
  show_as_typed(box);
  dress_in_theme(box);
  apply_window_icon(&box, icon_path_);
  box.exec();
}

bool QtMessageBoxes::ask_yes_no(QWidget* owner, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  // Return alone never confirms: a question that guards a deletion must not
  // be answered by a key pressed out of habit.
  box.setDefaultButton(QMessageBox::No);
  show_as_typed(box);
  dress_in_theme(box);
  apply_window_icon(&box, icon_path_);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace tallemor

#include "message_boxes.h"

#include <QMessageBox>

#include "theme.h"

namespace tallemor {

namespace {

QMessageBox::Icon icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

// Texts carry names and replies from the service; one that happens to look
// like markup must still show character for character.
void show_as_typed(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

}  // namespace

QtMessageBoxes::QtMessageBoxes(std::filesystem::path icon_path) : icon_path_(std::move(icon_path)) {}

void QtMessageBoxes::show(MessageKind kind, QWidget* owner, const std::string& title, const std::string& text) {
  QMessageBox box(icon_of(kind), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok, owner);
  show_as_typed(box);
  apply_window_icon(&box, icon_path_);
  box.exec();
}

bool QtMessageBoxes::ask_yes_no(QWidget* owner, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::Yes);
  show_as_typed(box);
  apply_window_icon(&box, icon_path_);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace tallemor

// The toolkit's message boxes: the texts the windows pass show exactly as
// given, and the answer to a question is the button the player pressed.

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "message_boxes.h"

namespace tallemor::testing {
namespace {

struct SeenBox {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Waits for the next box to open, records it and presses `choice` in it.
void answer_next_box(SeenBox& seen, QMessageBox::StandardButton choice) {
  auto* poll = new QTimer();
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, choice] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) {
        seen = SeenBox{box->windowTitle(), box->text(), box->textFormat(), box->icon()};
        poll->deleteLater();
        poll->stop();
        box->button(choice)->click();
        return;
      }
    }
  });
  poll->start();
}

TEST(QtMessageBoxesTest, TextsThatLookLikeMarkupShowAsGiven) {
  QtMessageBoxes boxes(std::filesystem::path("no-such-folder") / "launcher.ico");
  const std::string markup = "<b>Aldric</b> will be deleted permanently.";

  SeenBox shown;
  answer_next_box(shown, QMessageBox::Ok);
  boxes.error(nullptr, "Delete Failed", markup);
  EXPECT_EQ(shown.title, "Delete Failed");
  EXPECT_EQ(shown.text.toStdString(), markup);
  EXPECT_EQ(shown.format, Qt::PlainText);
  EXPECT_EQ(shown.icon, QMessageBox::Critical);

  SeenBox asked;
  answer_next_box(asked, QMessageBox::Yes);
  EXPECT_TRUE(boxes.ask_yes_no(nullptr, "Delete Character", markup));
  EXPECT_EQ(asked.format, Qt::PlainText);
  EXPECT_EQ(asked.text.toStdString(), markup);

  answer_next_box(asked, QMessageBox::No);
  EXPECT_FALSE(boxes.ask_yes_no(nullptr, "Delete Character", markup));
}

}  // namespace
}  // namespace tallemor::testing

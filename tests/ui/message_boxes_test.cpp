// The toolkit's message boxes: the texts the windows pass show exactly as
// given, and the answer to a question is the button the player pressed.

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "message_boxes.h"
#include "theme.h"

namespace tallemor::testing {
namespace {

struct SeenBox {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Every button in the launcher's button style, none with a stock picture.
  bool buttons_themed = false;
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
        seen.buttons_themed = !box->buttons().isEmpty();
        for (QAbstractButton* button : box->buttons()) {
          seen.buttons_themed = seen.buttons_themed && button->property(STYLE_PROPERTY).toString() == PLAY_BUTTON &&
                                button->icon().isNull();
        }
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
  EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(shown.buttons_themed);

  SeenBox asked;
  answer_next_box(asked, QMessageBox::Yes);
  EXPECT_TRUE(boxes.ask_yes_no(nullptr, "Delete Character", markup));
  EXPECT_EQ(asked.format, Qt::PlainText);
  EXPECT_EQ(asked.text.toStdString(), markup);
  EXPECT_EQ(asked.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(asked.buttons_themed);

  answer_next_box(asked, QMessageBox::No);
  EXPECT_FALSE(boxes.ask_yes_no(nullptr, "Delete Character", markup));
}

}  // namespace
}  // namespace tallemor::testing

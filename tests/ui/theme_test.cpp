/*
 * Checks the theme on live widgets: the palettes and fonts they end up with, the pixels they
 * paint, the window icon and the built-in pictures. The fixture tests get the theme from SetUp,
 * while the plain tests at the end install it themselves. Fixed colours are read from a polished
 * widget's palette; colours that change when a box is ticked or a button disabled are judged by
 * counting pixels in a grab. No test creates a QApplication, so one must exist before any of them
 * runs.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "theme.h"

namespace tallemor {
namespace {

// The length is passed along because a string_view need not end in a null character.
QColor colour(std::string_view hex) { return QColor(QString::fromLatin1(hex.data(), static_cast<int>(hex.size()))); }

// How many pixels of the widget, as drawn, have exactly this colour. State
// colours of the style sheet only show when the widget is drawn.
int drawn_pixels(QWidget* widget, std::string_view hex) {
  const QImage image = widget->grab().toImage();
  // rgb() yields a fully opaque value and the comparison is exact, so blended pixels at the edges
  // of letters are not counted. Callers therefore ask for none or more than none, not for a
  // precise number.
  const QRgb wanted = colour(hex).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      count += image.pixel(x, y) == wanted ? 1 : 0;
    }
  }
  return count;
}

class ThemeTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so install_theme() has to bear being called repeatedly
  // in one process.
  void SetUp() override { install_theme(); }
};

TEST_F(ThemeTest, NamedStylesCarryTheirColours) {
  QWidget window;
  auto* label = new QLabel("Account Email", &window);
  set_named_style(label, CUSTOM_LABEL);
  auto* entry = new QLineEdit(&window);
  set_named_style(entry, CUSTOM_ENTRY);
  auto* check = new QCheckBox("Save password", &window);
  set_named_style(check, CUSTOM_CHECKBUTTON);
  auto* button = new QPushButton("SIGN IN", &window);
  set_named_style(button, PLAY_BUTTON);
  auto* group = new QGroupBox("Display", &window);
  set_named_style(group, CUSTOM_LABELFRAME);
  auto* header = make_header("Ostravel v35", MAIN_HEADER_POINTS, &window);
  auto* paragraph = make_paragraph("Sign in to manage characters and start the client.", 400, &window);
  window.show();
  // Style sheet colours and fonts reach palette() and font() when a widget is polished. Forcing it
  // here keeps the checks below from depending on when show() gets to each child.
  for (QWidget* widget : std::initializer_list<QWidget*>{label, entry, check, button, group, header, paragraph}) {
    widget->ensurePolished();
  }

  EXPECT_EQ(window.palette().color(QPalette::Window), colour(BG_ROOT));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), colour(GOLD));
  EXPECT_EQ(entry->palette().color(QPalette::Base), colour(BG_FIELD));
  EXPECT_EQ(entry->palette().color(QPalette::Text), colour(TEXT_LIGHT));
  EXPECT_EQ(check->palette().color(QPalette::WindowText), colour(TEXT_LIGHT));
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), colour(BG_FIELD));
  EXPECT_EQ(button->palette().color(QPalette::Button), colour(GOLD));
  EXPECT_EQ(button->font().pointSize(), 14);
  EXPECT_EQ(header->palette().color(QPalette::WindowText), colour(GOLD_BRIGHT));
  EXPECT_EQ(header->palette().color(QPalette::Window), colour(BG_PANEL));
  EXPECT_EQ(header->font().pointSize(), 16);
  EXPECT_TRUE(header->font().bold());
  auto* dialog_header = make_header("Client Options", DIALOG_HEADER_POINTS, &window);
  // This header is made after the loop above has run, and a child added to a visible window stays
  // hidden until shown, so it needs polishing on its own.
  dialog_header->ensurePolished();
  EXPECT_EQ(dialog_header->font().pointSize(), 14);
  EXPECT_EQ(paragraph->palette().color(QPalette::WindowText), colour(TEXT_MUTED));
  EXPECT_EQ(paragraph->font().pointSize(), 10);
  EXPECT_LE(paragraph->width(), 400);
  EXPECT_EQ(entry->font().family(), theme_font_family());

  // A ticked box reads in the bright gold.
  EXPECT_GT(drawn_pixels(check, TEXT_LIGHT), 0);
  // The zero counts matter as much as the others: they prove that ticking swaps one text colour
  // for the other, where a box painting both at once would pass the "more than none" checks.
  EXPECT_EQ(drawn_pixels(check, GOLD_BRIGHT), 0);
  check->setChecked(true);
  EXPECT_GT(drawn_pixels(check, GOLD_BRIGHT), 0);
  EXPECT_EQ(drawn_pixels(check, TEXT_LIGHT), 0);

  // A disabled button keeps its gold face and writes in the panel colour.
  EXPECT_GT(drawn_pixels(button, GOLD), 0);
  EXPECT_GT(drawn_pixels(button, BG_FIELD), 0);
  EXPECT_EQ(drawn_pixels(button, BG_PANEL), 0);
  button->setEnabled(false);
  EXPECT_GT(drawn_pixels(button, GOLD), 0);
  EXPECT_GT(drawn_pixels(button, BG_PANEL), 0);
  EXPECT_EQ(drawn_pixels(button, BG_FIELD), 0);
}

TEST_F(ThemeTest, FontIsSegoeUiWhereInstalledElseOpenSans) {
  const QString family = theme_font_family();
  // Asked after the theme's own choice: the Windows build adds its bundled Open Sans then.
  const QString expected = QFontDatabase::families().contains(QStringLiteral("Segoe UI"), Qt::CaseInsensitive)
                               ? QStringLiteral("Segoe UI")
                               : QStringLiteral("Open Sans");
  EXPECT_EQ(family.toStdString(), expected.toStdString());
}

TEST_F(ThemeTest, WindowIconComesFromTheIcoFileWithEachSize) {
  QWidget window;
  apply_window_icon(&window, TALLEMOR_ICON_FILE);
  const auto sizes = window.windowIcon().availableSizes();
  // Sizes beyond these four are accepted; the streamed side tells which one is absent.
  for (int side : {16, 32, 48, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
  }
}

TEST_F(ThemeTest, MissingOrUnreadableIconLeavesTheWindowAlone) {
  testing::TempDir dir;
  // Two ways to fail: missing.ico is never written, while launcher.ico exists but holds plain
  // text. windowIcon() falls back to the application's icon when the window has none, so the empty
  // lists below also depend on no application icon being set.
  testing::write_file(dir / "res" / "launcher.ico", "not an icon");
  QWidget window;
  apply_window_icon(&window, dir / "res" / "missing.ico");
  EXPECT_TRUE(window.windowIcon().availableSizes().isEmpty());
  apply_window_icon(&window, dir / "res" / "launcher.ico");
  EXPECT_TRUE(window.windowIcon().availableSizes().isEmpty());
}

}  // namespace
}  // namespace tallemor

namespace tallemor {
namespace {

// Windows' platform theme gives item views a font of its own, which outranks
// the application's (under Wine a missing one, drawn in a small serif
// fallback); the character list keeps the theme's font all the same.
TEST(ThemeFonts, TheCharacterListKeepsTheThemesFontWhateverThePlatformGivesLists) {
  install_theme();
  // Set after install_theme(), because an application-wide setFont() without a class name drops
  // fonts set for single classes. The 7 points differ from the 10 expected below, so a list that
  // took this font fails on size as well.
  QApplication::setFont(QFont(QStringLiteral("Serif"), 7), "QAbstractItemView");
  QListWidget list;
  style_list_box(&list);
  list.ensurePolished();
  EXPECT_EQ(list.font().family(), theme_font_family());
  EXPECT_EQ(list.font().pointSize(), 10);
}

TEST(ThemeArtwork, EveryPictureComesAtTwiceTheSizeForScaledScreens) {
  install_theme();
  for (const char* name : {"arrow-down-gold", "arrow-down-gold-bright", "check-mark"}) {
    SCOPED_TRACE(name);
    const QString base = QStringLiteral(":/tallemor/%1").arg(QLatin1String(name));
    const QImage normal(base + QStringLiteral(".png"));
    const QImage doubled(base + QStringLiteral("@2x.png"));
    // Null images must stop the test here: their size is 0 by 0, and twice that is still 0 by 0,
    // so the size comparison would pass with both pictures absent.
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(doubled.isNull());
    EXPECT_EQ(doubled.size(), normal.size() * 2);
  }
}

}  // namespace
}  // namespace tallemor

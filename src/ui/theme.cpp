/*
 * Gives the windows one look in two layers: a style, palette, font and style sheet set on the
 * whole application, and properties on single widgets that the sheet's selectors match.
 * install_theme() has to run before install_dropdown_popup_colours(), which appends to the sheet
 * and does nothing without it. Two properties on the application object record what is in place,
 * so repeated calls change nothing. Window icons take a separate path, from an ICO file to a list
 * of images and from there to one icon.
 */
#include "theme.h"

#include <algorithm>
#include <system_error>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include "defaults.h"
#include "text.h"

// Pictures of the style sheet, compiled into the library; a static library's
// resources must be registered by hand.
static void init_theme_artwork() { Q_INIT_RESOURCE(theme_artwork); }

#ifdef _WIN32
// The Windows build carries the fallback font for a system without Segoe UI
// (a fresh Wine prefix has no fonts of its own). Gives its family, or "".
static QString load_bundled_font() {
  // The macro declares a function of its own, so it has to be used outside any namespace; inside
  // tallemor the name would not link.
  Q_INIT_RESOURCE(fonts);
  QString family;
  for (const char* file : {":/fonts/OpenSans-Regular.ttf", ":/fonts/OpenSans-Bold.ttf"}) {
    // A font that can't be loaded gets the id -1, which has no families, so the loop moves on. The
    // bold file is registered even when the regular one has already given the family name; bold
    // headers need it.
    const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(QString::fromLatin1(file)));
    if (family.isEmpty() && !families.isEmpty()) {
      family = families.front();
    }
  }
  return family;
}
#endif

namespace tallemor {

namespace {

// Property on the application telling that the theme is in place.
constexpr const char* THEME_INSTALLED = "tallemorThemeInstalled";
// Separate from THEME_INSTALLED because the popup rules are added in a later call, and a second
// append would repeat them in the sheet.
constexpr const char* POPUP_COLOURS_INSTALLED = "tallemorPopupColoursInstalled";

// Pointer and length are passed together, since a string_view need not end in a zero byte.
QColor colour(std::string_view hex) { return QColor(QString::fromLatin1(hex.data(), static_cast<int>(hex.size()))); }

QString css(std::string_view hex) { return QString::fromLatin1(hex.data(), static_cast<int>(hex.size())); }

// setColor() without a group writes the active, inactive and disabled colours alike. The three
// Disabled entries therefore come last; placed earlier, they would be overwritten by the general
// ones.
QPalette theme_palette() {
  QPalette palette;
  palette.setColor(QPalette::Window, colour(BG_ROOT));
  palette.setColor(QPalette::WindowText, colour(GOLD));
  palette.setColor(QPalette::Base, colour(BG_FIELD));
  palette.setColor(QPalette::AlternateBase, colour(BG_PANEL));
  palette.setColor(QPalette::Text, colour(TEXT_LIGHT));
  palette.setColor(QPalette::PlaceholderText, colour(TEXT_MUTED));
  palette.setColor(QPalette::Button, colour(GOLD));
  palette.setColor(QPalette::ButtonText, colour(BG_FIELD));
  palette.setColor(QPalette::BrightText, colour(GOLD_BRIGHT));
  palette.setColor(QPalette::Highlight, colour(BG_ACCENT));
  palette.setColor(QPalette::HighlightedText, colour(GOLD_BRIGHT));
  palette.setColor(QPalette::Light, colour(GOLD_BRIGHT));
  palette.setColor(QPalette::Midlight, colour(GOLD));
  palette.setColor(QPalette::Mid, colour(BORDER));
  palette.setColor(QPalette::Dark, colour(GOLD_DARK));
  palette.setColor(QPalette::Shadow, colour(BORDER));
  palette.setColor(QPalette::ToolTipBase, colour(BG_PANEL));
  palette.setColor(QPalette::ToolTipText, colour(TEXT_LIGHT));
  palette.setColor(QPalette::Link, colour(GOLD_BRIGHT));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, colour(BG_PANEL));
  palette.setColor(QPalette::Disabled, QPalette::Text, colour(TEXT_MUTED));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, colour(GOLD_DARK));
  return palette;
}

QString theme_style_sheet(const QString& family) {
  // Named styles are selected by the "themeStyle" property, text blocks and
  // the list box by "themeBlock". Every widget takes the theme's font from
  // here: Windows' platform theme gives lists, labels, check boxes and more
  // fonts of their own, which outrank the application's (under Wine a small
  // serif fallback).
  QString sheet = QStringLiteral(R"(
* { font-family: "%FAMILY%"; font-size: 10pt; }

QLabel[themeStyle="Custom.TLabel"] { background: %BG_ROOT%; color: %GOLD%; }

QCheckBox[themeStyle="Custom.TCheckbutton"] { background: %BG_ROOT%; color: %TEXT_LIGHT%; spacing: 6px; }
QCheckBox[themeStyle="Custom.TCheckbutton"]:hover,
QCheckBox[themeStyle="Custom.TCheckbutton"]:checked { background: %BG_ROOT%; color: %GOLD_BRIGHT%; }
QCheckBox[themeStyle="Custom.TCheckbutton"]::indicator {
  width: 13px; height: 13px; border: 1px solid %BORDER%; background: %BG_FIELD%;
}
QCheckBox[themeStyle="Custom.TCheckbutton"]::indicator:hover { border-color: %GOLD%; }
QCheckBox[themeStyle="Custom.TCheckbutton"]::indicator:checked { image: url(:/tallemor/check-mark.png); }

QGroupBox[themeStyle="Custom.TLabelframe"] {
  background: %BG_ROOT%; color: %GOLD%; border: 1px solid %BORDER%;
  margin-top: 0.8em; padding-top: 0.4em;
}
QGroupBox[themeStyle="Custom.TLabelframe"]::title {
  subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px;
  background: %BG_ROOT%; color: %GOLD_BRIGHT%;
}

QLineEdit[themeStyle="Custom.TEntry"] {
  background: %BG_FIELD%; color: %TEXT_LIGHT%; border: 1px solid %BORDER%; padding: 4px;
  selection-background-color: %BG_ACCENT%; selection-color: %GOLD_BRIGHT%;
  lineedit-password-character: 8226;
}

QComboBox[themeStyle="Custom.TCombobox"] {
  background: %BG_FIELD%; color: %TEXT_LIGHT%; border: 1px solid %BORDER%; padding: 4px;
  selection-background-color: %BG_ACCENT%; selection-color: %GOLD_BRIGHT%;
  combobox-popup: 0;
}
QComboBox[themeStyle="Custom.TCombobox"] QLineEdit { background: %BG_FIELD%; color: %TEXT_LIGHT%; border: none; padding: 0; }
QComboBox[themeStyle="Custom.TCombobox"]::drop-down {
  subcontrol-origin: border; subcontrol-position: top right; width: 20px;
  background: %BG_PANEL%; border-left: 1px solid %BORDER%;
}
QComboBox[themeStyle="Custom.TCombobox"]::drop-down:hover { background: %BG_PANEL%; }
QComboBox[themeStyle="Custom.TCombobox"]::down-arrow { image: url(:/tallemor/arrow-down-gold.png); width: 10px; height: 6px; }
QComboBox[themeStyle="Custom.TCombobox"]::down-arrow:hover { image: url(:/tallemor/arrow-down-gold-bright.png); }

QPushButton[themeStyle="Play.TButton"] {
  font-family: "%FAMILY%"; font-size: 14pt;
  color: %BG_FIELD%; background: %GOLD%;
  border-width: 2px; border-style: solid;
  border-top-color: %GOLD_BRIGHT%; border-left-color: %GOLD_BRIGHT%;
  border-bottom-color: %GOLD_DARK%; border-right-color: %GOLD_DARK%;
  padding: 2px 12px;
}
QPushButton[themeStyle="Play.TButton"]:hover { background: %GOLD_BRIGHT%; }
QPushButton[themeStyle="Play.TButton"]:focus { border-color: %TEXT_LIGHT%; }
QPushButton[themeStyle="Play.TButton"]:pressed {
  background: %GOLD_DARK%;
  border-top-color: %GOLD_DARK%; border-left-color: %GOLD_DARK%;
  border-bottom-color: %GOLD_BRIGHT%; border-right-color: %GOLD_BRIGHT%;
}
QPushButton[themeStyle="Play.TButton"]:disabled { color: %BG_PANEL%; background: %GOLD%; }

QLabel[themeBlock="header16"], QLabel[themeBlock="header14"] {
  background: %BG_PANEL%; color: %GOLD_BRIGHT%; border: 3px solid %BORDER%;
  font-family: "%FAMILY%"; font-weight: bold; padding: 4px;
}
QLabel[themeBlock="header16"] { font-size: 16pt; }
QLabel[themeBlock="header14"] { font-size: 14pt; }
QLabel[themeBlock="paragraph"] { background: %BG_ROOT%; color: %TEXT_MUTED%; }

QListWidget[themeBlock="list"] {
  background: %BG_FIELD%; color: %TEXT_LIGHT%; border: 2px solid %BORDER%; outline: 0;
}
QListWidget[themeBlock="list"]::item { border: none; padding: 1px 2px; }
QListWidget[themeBlock="list"]::item:selected { background: %BG_ACCENT%; color: %GOLD_BRIGHT%; }
)");
  // The closing percent sign keeps the markers apart: %GOLD% doesn't occur inside %GOLD_BRIGHT% or
  // %GOLD_DARK%, so the order of this table doesn't matter. A colour used in the sheet under a new
  // marker needs a row here, or the marker stays in the text and its rule is invalid.
  const std::pair<const char*, std::string_view> colours[] = {
      {"%BG_ROOT%", BG_ROOT},     {"%BG_PANEL%", BG_PANEL},     {"%BG_FIELD%", BG_FIELD},
      {"%BG_ACCENT%", BG_ACCENT}, {"%GOLD_BRIGHT%", GOLD_BRIGHT}, {"%GOLD_DARK%", GOLD_DARK},
      {"%GOLD%", GOLD},           {"%TEXT_LIGHT%", TEXT_LIGHT}, {"%TEXT_MUTED%", TEXT_MUTED},
      {"%BORDER%", BORDER},
  };
  for (const auto& [marker, hex] : colours) {
    sheet.replace(QLatin1String(marker), css(hex));
  }
  // The sheet puts the family in double quotes, so a name with a space, such as Open Sans, remains
  // one name.
  sheet.replace(QLatin1String("%FAMILY%"), family);
  return sheet;
}

// Styles the list that drops down from a combo box. The five texts go to one arg() call and fill
// %1 to %5 in order, from the field background to the border.
QString popup_style_sheet() {
  return QStringLiteral(R"(
QComboBox QAbstractItemView {
  background: %1; color: %2; selection-background-color: %3; selection-color: %4;
  border: 1px solid %5; outline: 0;
}
)")
      .arg(css(BG_FIELD), css(TEXT_LIGHT), css(BG_ACCENT), css(GOLD_BRIGHT), css(BORDER));
}

}  // namespace

// Picks the first family that is present, in the order Segoe UI, Open Sans, the bundled font on
// Windows, and the system's general font. Names are compared without regard to case, but the
// spelling given here is returned. The font database needs a running GUI application, so this
// can't be called before QApplication exists.
QString theme_font_family() {
  const QStringList families = QFontDatabase::families();
  for (const char* wanted : {"Segoe UI", "Open Sans"}) {
    if (families.contains(QLatin1String(wanted), Qt::CaseInsensitive)) {
      return QString::fromLatin1(wanted);
    }
  }
#ifdef _WIN32
  if (const QString bundled = load_bundled_font(); !bundled.isEmpty()) {
    return bundled;
  }
#endif
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void install_theme() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The cast also gives null for a plain QCoreApplication, which has no widgets to style. The mark
  // sits on the application object instead of in a static variable, so a new application object
  // would be themed afresh.
  if (app == nullptr || app->property(THEME_INSTALLED).toBool()) {
    return;
  }
  app->setProperty(THEME_INSTALLED, true);
  const QString family = theme_font_family();
  // Registered before the sheet is set, because its url(:/tallemor/...) pictures are looked up in
  // these resources.
  init_theme_artwork();
  // Fusion draws its controls from the palette on every platform, where native styles may ignore
  // palette colours.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(theme_palette());
  QApplication::setFont(QFont(family, 10));
  app->setStyleSheet(theme_style_sheet(family));
}

void install_dropdown_popup_colours() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Returning before the mark is set leaves a call made too early without effect, and a later one
  // can still add the colours.
  if (app == nullptr || !app->property(THEME_INSTALLED).toBool() || app->property(POPUP_COLOURS_INSTALLED).toBool()) {
    return;
  }
  app->setProperty(POPUP_COLOURS_INSTALLED, true);
  // setStyleSheet() replaces the whole sheet, so the present text is passed along with the
  // addition.
  app->setStyleSheet(app->styleSheet() + popup_style_sheet());
}

// Stores the name that selectors such as QPushButton[themeStyle="Play.TButton"] match. Qt doesn't
// look at these selectors again when a property changes, hence the repolish for a widget that
// already has its style; others are matched when they are first polished.
void set_named_style(QWidget* widget, const char* style_name) {
  widget->setProperty(STYLE_PROPERTY, QString::fromLatin1(style_name));
  // A widget already styled picks up its new style at once.
  if (widget->testAttribute(Qt::WA_WState_Polished)) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
  }
}

// The button belongs to `parent`; without one, the caller has to delete it or place it in a
// layout. The caption is read as Latin-1, so other characters would come out wrong.
QPushButton* make_play_button(const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  set_named_style(button, PLAY_BUTTON);
  return button;
}

// `points` chooses between two fixed styles and isn't used as a size: everything below
// MAIN_HEADER_POINTS shows at the 14pt of "header14", however small the number.
QLabel* make_header(const QString& text, int points, QWidget* parent) {
  auto* header = new QLabel(text, parent);
  header->setProperty(BLOCK_PROPERTY, points >= MAIN_HEADER_POINTS ? QStringLiteral("header16") : QStringLiteral("header14"));
  header->setAlignment(Qt::AlignCenter);
  // The header takes the full width on offer, but keeps its natural height when the window has
  // room to spare.
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return header;
}

QLabel* make_paragraph(const QString& text, int wrap_width, QWidget* parent) {
  auto* paragraph = new QLabel(text, parent);
  paragraph->setProperty(BLOCK_PROPERTY, QStringLiteral("paragraph"));
  paragraph->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  paragraph->setWordWrap(true);
  // As wide as its longest line, which is at most `wrap_width`.
  paragraph->setFont(QFont(theme_font_family(), 10));
  // The font is set on the label first because the sheet's font isn't applied until polishing, and
  // the metrics would measure another one. Text 300 pixels wide under a limit of 400 gives a label
  // of 302; text of 900 gives 400 and wraps.
  const int text_width = paragraph->fontMetrics().horizontalAdvance(text) + 2;
  paragraph->setFixedWidth(std::min(text_width, wrap_width));
  return paragraph;
}

// Unlike set_named_style(), this doesn't repolish, so it belongs before the list is first shown.
void style_list_box(QListWidget* list) { list->setProperty(BLOCK_PROPERTY, QStringLiteral("list")); }

// With a layout, the window can't be resized by hand but still follows its contents as they grow
// or shrink. Without one, the size is taken once, at this call, so the contents have to be
// complete by then.
void fix_window_size(QWidget* window) {
  if (auto* layout = window->layout()) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    window->setFixedSize(window->sizeHint());
  }
}

std::vector<QImage> read_window_icon_images(const std::filesystem::path& icon_path) {
  std::vector<QImage> images;
  std::error_code error;
  // A missing file, a folder and a failed check all give an empty list; the error_code overload
  // keeps the check from throwing.
  if (!std::filesystem::is_regular_file(icon_path, error)) {
    return images;
  }
  // Every image of the ICO file, so each size is drawn from its own picture.
  QImageReader reader(QString::fromStdString(path_to_utf8(icon_path)));
  // The reader starts on the first image, so reading comes before jumping; the other way round
  // would lose that image. An image that can't be decoded is left out and the rest are kept.
  do {
    QImage image = reader.read();
    if (!image.isNull()) {
      images.push_back(std::move(image));
    }
  } while (reader.jumpToNextImage());
  return images;
}

// Apart from the reading because QImage may be used on any thread, while QPixmap and the window
// belong to the GUI thread.
void apply_window_icon_images(QWidget* window, const std::vector<QImage>& images) {
  if (window == nullptr || images.empty()) {
    // A file the toolkit can't read leaves the window's icon unchanged.
    return;
  }
  QIcon icon;
  for (const QImage& image : images) {
    // The sizes gather in one icon, from which Qt takes the best match for each place it draws.
    icon.addPixmap(QPixmap::fromImage(image));
  }
  window->setWindowIcon(icon);
}

// The null check comes first, so no file is read when there is no window to receive the icon.
void apply_window_icon(QWidget* window, const std::filesystem::path& icon_path) {
  if (window != nullptr) {
    apply_window_icon_images(window, read_window_icon_images(icon_path));
  }
}

void apply_window_icon(QWidget* window) { apply_window_icon(window, ICON_PATH()); }

}  // namespace tallemor

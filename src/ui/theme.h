#pragma once
// The launcher's dark theme with gold accents: palette, named widget styles,
// header and paragraph text blocks and the window icon.
//
// Named styles are carried by the dynamic property "themeStyle" (see
// set_named_style), so code names a widget's style the same way everywhere:
// set_named_style(label, CUSTOM_LABEL). The application's style sheet gives
// each named style its colours on top of the flat Fusion style.

#include <filesystem>
#include <string_view>
#include <vector>

#include <QImage>

#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QListWidget;
class QWidget;

namespace tallemor {

inline constexpr std::string_view BG_ROOT = "#171513";
inline constexpr std::string_view BG_PANEL = "#24201b";
inline constexpr std::string_view BG_FIELD = "#111111";
inline constexpr std::string_view BG_ACCENT = "#2d261e";
inline constexpr std::string_view GOLD = "#d2a64a";
inline constexpr std::string_view GOLD_BRIGHT = "#e0b65a";
inline constexpr std::string_view GOLD_DARK = "#8b6a2b";
inline constexpr std::string_view TEXT_LIGHT = "#f3e8c8";
inline constexpr std::string_view TEXT_MUTED = "#c9b78a";
inline constexpr std::string_view BORDER = "#4a3a20";

inline constexpr const char* CUSTOM_LABEL = "Custom.TLabel";
inline constexpr const char* CUSTOM_CHECKBUTTON = "Custom.TCheckbutton";
inline constexpr const char* CUSTOM_LABELFRAME = "Custom.TLabelframe";
inline constexpr const char* CUSTOM_COMBOBOX = "Custom.TCombobox";
inline constexpr const char* CUSTOM_ENTRY = "Custom.TEntry";
inline constexpr const char* PLAY_BUTTON = "Play.TButton";

// Name of the dynamic property that carries a named style.
inline constexpr const char* STYLE_PROPERTY = "themeStyle";
// Name of the dynamic property that marks headers, paragraphs and list boxes.
inline constexpr const char* BLOCK_PROPERTY = "themeBlock";

inline constexpr int MAIN_HEADER_POINTS = 16;
inline constexpr int DIALOG_HEADER_POINTS = 14;

// "Segoe UI" where installed, else "Open Sans", else the system's sans-serif.
QString theme_font_family();

// Installs the style, palette, font and style sheet on the application. Done
// once; later calls do nothing. Needs a QApplication.
void install_theme();

// Adds the colours of drop-down pop-up lists to the installed style sheet.
// Done once; does nothing before install_theme().
void install_dropdown_popup_colours();

// Gives `widget` one of the named styles above.
void set_named_style(QWidget* widget, const char* style_name);

// A button in the one button style of the launcher, Play.TButton.
QPushButton* make_play_button(const char* caption, QWidget* parent);

// A window header stretched across its window: MAIN_HEADER_POINTS in the main
// window, DIALOG_HEADER_POINTS in every dialog.
QLabel* make_header(const QString& text, int points, QWidget* parent);

// An explanatory paragraph, left-justified and wrapped at `wrap_width` pixels.
QLabel* make_paragraph(const QString& text, int wrap_width, QWidget* parent);

// The character list box look (field colours, border, no focus underline).
void style_list_box(QListWidget* list);

// A dialog keeps the size its layout asks for; the player can't resize it.
void fix_window_size(QWidget* window);

// Sets the icon file at `icon_path` as the window's icon when the file exists
// and the toolkit can read it; otherwise leaves the window as it is.
void apply_window_icon(QWidget* window, const std::filesystem::path& icon_path);
// The same in two halves, so the file can be read on another thread while the
// window is built: every picture of the icon file (none when it is missing or
// unreadable), then the window's icon from them.
std::vector<QImage> read_window_icon_images(const std::filesystem::path& icon_path);
void apply_window_icon_images(QWidget* window, const std::vector<QImage>& images);
// The same with ICON_PATH() (BASE_DIR / "res" / "launcher.ico").
void apply_window_icon(QWidget* window);

}  // namespace tallemor

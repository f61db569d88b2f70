// The client options dialog: screen mode, the 19 option flags and the
// updates' download limit. Its widgets
// are bound to the main window's values, so a change counts at once; closing
// the dialog writes the settings file.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "dialog_window.h"
#include "launcher.h"
#include "layout_helpers.h"
#include "options.h"
#include "theme.h"

namespace tallemor {

namespace {

QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QGroupBox* make_group(const char* title, QWidget* parent) {
  auto* group = new QGroupBox(QString::fromLatin1(title), parent);
  set_named_style(group, CUSTOM_LABELFRAME);
  return group;
}

}  // namespace

void Launcher::open_client_options(QWidget* parent) {
  auto* dialog = new DialogWindow(parent != nullptr ? parent : this, QStringLiteral("Client Options"), *this);
  dialog->setObjectName(QStringLiteral("client_options_dialog"));

  auto* frame = new QVBoxLayout(dialog);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(0);

  frame->addWidget(make_header(QStringLiteral("Client Options"), DIALOG_HEADER_POINTS, dialog));
  auto* paragraph = make_paragraph(
      QStringLiteral("These settings are saved locally and applied the next time the client launches."), 430, dialog);
  frame->addWidget(padded(paragraph, QMargins(0, 10, 0, 12), Qt::AlignLeft));

  // Display: resolution and windowed mode.
  auto* display = make_group("Display", dialog);
  auto* display_grid = new QGridLayout(display);
  display_grid->setContentsMargins(0, 0, 0, 0);
  display_grid->setSpacing(0);
  display_grid->setColumnStretch(0, 1);
  auto* resolution_label = new QLabel(QStringLiteral("Window Resolution"), display);
  set_named_style(resolution_label, CUSTOM_LABEL);
  display_grid->addWidget(padded(resolution_label, QMargins(10, 10, 10, 0), Qt::AlignLeft), 0, 0);
  // Not editable: only the listed resolutions can be chosen.
  auto* resolution_combo = new QComboBox(display);
  resolution_combo->setObjectName(QStringLiteral("resolution_combo"));
  set_named_style(resolution_combo, CUSTOM_COMBOBOX);
  for (const auto resolution : RESOLUTIONS) {
    resolution_combo->addItem(qt_text(resolution));
  }
  bind_text(resolution_combo, res_var);
  resolution_label->setBuddy(resolution_combo);
  resolution_combo->setAccessibleName(resolution_label->text());
  display_grid->addWidget(padded(resolution_combo, QMargins(10, 4, 10, 0)), 1, 0);
  auto* windowed_check = new QCheckBox(QStringLiteral("Windowed mode"), display);
  windowed_check->setObjectName(QStringLiteral("windowed_check"));
  set_named_style(windowed_check, CUSTOM_CHECKBUTTON);
  bind_bool(windowed_check, windowed_var);
  display_grid->addWidget(padded(windowed_check, QMargins(10, 8, 10, 10), Qt::AlignLeft), 2, 0);
  frame->addWidget(display);

  // The flags in table order, two to a row, left column first.
  frame->addSpacing(12);
  auto* flags = make_group("Gameplay Flags (1-19)", dialog);
  auto* flag_grid = new QGridLayout(flags);
  flag_grid->setContentsMargins(0, 0, 0, 0);
  flag_grid->setSpacing(0);
  flag_grid->setColumnStretch(0, 1);
  flag_grid->setColumnStretch(1, 1);
  for (std::size_t index = 0; index < OPTION_BITS.size(); ++index) {
    const auto label = OPTION_BITS[index].label;
    auto* check = new QCheckBox(qt_text(label), flags);
    set_named_style(check, CUSTOM_CHECKBUTTON);
    bind_bool(check, *option_vars.find(label)->second);
    flag_grid->addWidget(padded(check, QMargins(10, 3, 10, 3), Qt::AlignLeft), static_cast<int>(index / 2),
                         static_cast<int>(index % 2));
  }
  frame->addWidget(flags, 1);

  // Updates: the download limit, so an update leaves room for other traffic.
  frame->addSpacing(12);
  auto* updates = make_group("Updates", dialog);
  auto* updates_row = new QHBoxLayout(updates);
  updates_row->setContentsMargins(10, 10, 10, 10);
  updates_row->setSpacing(10);
  auto* limit_label = new QLabel(QStringLiteral("Download limit (MB/s)"), updates);
  set_named_style(limit_label, CUSTOM_LABEL);
  updates_row->addWidget(limit_label);
  auto* limit_entry = new QLineEdit(updates);
  limit_entry->setObjectName(QStringLiteral("download_limit_entry"));
  set_named_style(limit_entry, CUSTOM_ENTRY);
  limit_entry->setPlaceholderText(QStringLiteral("no limit"));
  // What the settings file can hold: up to six whole digits and three decimals.
  limit_entry->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,6}([.][0-9]{0,3})?")), limit_entry));
  limit_entry->setFixedWidth(100);
  bind_text(limit_entry, download_limit_var);
  limit_label->setBuddy(limit_entry);
  limit_entry->setAccessibleName(limit_label->text());
  updates_row->addWidget(limit_entry);
  updates_row->addStretch(1);
  frame->addWidget(updates);

  frame->addSpacing(14);
  auto* button_row = new QHBoxLayout();
  button_row->setContentsMargins(0, 0, 0, 0);
  button_row->addStretch(1);
  auto* close_button = new QPushButton(QStringLiteral("Close"), dialog);
  set_named_style(close_button, PLAY_BUTTON);
  button_row->addWidget(close_button);
  frame->addLayout(button_row);

  // close_options(): save, then go. A file that can't be written must not
  // trap the player here: the values stay in effect for the run and the
  // player is told once.
  dialog->on_close = [this, dialog] {
    save_current_config_or_warn(current_config_email(), dialog,
                                "Your client options could not be saved. They stay in effect until the launcher "
                                "closes.",
                                true);
    dialog->destroy_dialog();
  };
  connect(close_button, &QPushButton::clicked, dialog, &DialogWindow::request_close);

  dialog->finish_layout();
  dialog->show();
}

}  // namespace tallemor

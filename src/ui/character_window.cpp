/*
 * Builds the window's widgets and connects them to methods that work on one list, characters.
 * Creating and deleting run a request on a worker thread, check the reply and replace the whole
 * list from it; refresh_list then redraws the rows, selects the first and updates the details
 * line. A row's number is its index in characters, so whoever assigns characters must call
 * refresh_list afterwards. Closing hides the window, schedules its deletion and brings the main
 * window back.
 */
#include "character_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "account_client.h"
#include "blocking_call.h"
#include "busy_state.h"
#include "character_lines.h"
#include "clean_name.h"
#include "error_log.h"
#include "failure_text.h"
#include "launcher.h"
#include "layout_helpers.h"
#include "message_boxes.h"
#include "repair_run.h"
#include "reply_text.h"
#include "theme.h"

namespace tallemor {

namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// The entries are also the values do_create sends, so rewording one changes the request and not
// just the display.
QComboBox* make_choice(std::initializer_list<const char*> entries, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  set_named_style(combo, CUSTOM_COMBOBOX);
  for (const char* entry : entries) {
    combo->addItem(QString::fromLatin1(entry));
  }
  combo->setCurrentIndex(0);
  return combo;
}

constexpr int LIST_ROWS = 8;

// A label of received text takes the width the window has instead of
// widening it: a long character name must not resize the window.
void keep_out_of_window_width(QLabel* label) {
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

// The underscored parameters are moved from in the initializer list, so the body must read the
// members instead. Without a parent widget nothing else deletes this window; close_popup does it.
CharacterWindow::CharacterWindow(Launcher& launcher, std::string email_, std::string password_,
                                 std::vector<CharacterRecord> characters_)
    : QWidget(nullptr),
      email(std::move(email_)),
      password(std::move(password_)),
      characters(std::move(characters_)),
      launcher_(launcher) {
  // 1. An independent window: not kept above the main window, not modal.
  setWindowTitle(QStringLiteral("Select Character"));
  setAutoFillBackground(true);
  launcher_.apply_window_icon(this);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // 3. Header.
  root->addWidget(padded(make_header(QStringLiteral("Choose Character"), DIALOG_HEADER_POINTS, this),
                         QMargins(12, 12, 12, 8)));

  // 4. Body.
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 0, 16, 12);
  column->setSpacing(0);

  // Labels that show received or typed text never read it as markup.
  email_label = new QLabel(qt_text(email), body);
  email_label->setTextFormat(Qt::PlainText);
  set_named_style(email_label, CUSTOM_LABEL);
  keep_out_of_window_width(email_label);
  column->addWidget(padded(email_label, QMargins(0, 0, 0, 8)));

  // The signed-in player's tools, side by side.
  auto* tools = new QWidget(body);
  auto* tools_row = new QHBoxLayout(tools);
  tools_row->setContentsMargins(0, 0, 0, 10);
  tools_row->setSpacing(8);
  options_btn = make_play_button("CLIENT OPTIONS", tools);
  // Passing this as the context object ends the connection when the window is destroyed, so the
  // lambda can't run on a dead window.
  connect(options_btn, &QPushButton::clicked, this, [this] { launcher_.open_client_options(this); });
  account_btn = make_play_button("ACCOUNT", tools);
  account_btn->setToolTip(QStringLiteral("Change your login email or password"));
  connect(account_btn, &QPushButton::clicked, this, [this] { launcher_.open_account_settings(this); });
  website_btn = make_play_button("WEBSITE", tools);
  website_btn->setToolTip(QStringLiteral("Account management, online players and clans"));
  connect(website_btn, &QPushButton::clicked, this, [this] { launcher_.open_online_page(this); });
  repair_btn = make_play_button(REPAIR_FILES_LABEL, tools);
  repair_btn->setToolTip(QString::fromUtf8(REPAIR_FILES_TIP));
  connect(repair_btn, &QPushButton::clicked, this, [this] { launcher_.repair_files(this); });
  tools_row->addWidget(options_btn);
  tools_row->addWidget(account_btn);
  tools_row->addWidget(website_btn);
  tools_row->addWidget(repair_btn);
  tools_row->addStretch(1);
  column->addWidget(tools);

  char_list = new QListWidget(body);
  char_list->setObjectName(QStringLiteral("char_list"));
  char_list->setSelectionMode(QAbstractItemView::SingleSelection);
  style_list_box(char_list);
  char_list->setAccessibleName(QStringLiteral("Characters"));
  // Room for eight rows with 2 pixels extra for each and 8 for the box: a line spacing of 16 gives
  // 128 + 16 + 8 = 152.
  char_list->setMinimumHeight(char_list->fontMetrics().lineSpacing() * LIST_ROWS + 2 * LIST_ROWS + 8);
  char_list->setMinimumWidth(440);
  // The list is the only stretched item of the column, so spare height goes to it.
  column->addWidget(char_list, 1);

  details_label = new QLabel(body);
  details_label->setTextFormat(Qt::PlainText);
  set_named_style(details_label, CUSTOM_LABEL);
  keep_out_of_window_width(details_label);
  column->addWidget(padded(details_label, QMargins(0, 8, 0, 0)));

  // New-character box: name, class and gender share the width equally.
  auto* create_box = new QWidget(body);
  auto* create_grid = new QGridLayout(create_box);
  create_grid->setContentsMargins(0, 10, 0, 0);
  create_grid->setHorizontalSpacing(0);
  create_grid->setVerticalSpacing(0);
  auto* new_label = new QLabel(QStringLiteral("New Character"), create_box);
  set_named_style(new_label, CUSTOM_LABEL);
  create_grid->addWidget(new_label, 0, 0, Qt::AlignLeft);
  name_entry = new QLineEdit(create_box);
  name_entry->setObjectName(QStringLiteral("name_entry"));
  set_named_style(name_entry, CUSTOM_ENTRY);
  new_label->setBuddy(name_entry);
  name_entry->setAccessibleName(QStringLiteral("New character name"));
  class_combo = make_choice({"Warrior", "Mage"}, create_box);
  class_combo->setAccessibleName(QStringLiteral("Class"));
  gender_combo = make_choice({"Male", "Female"}, create_box);
  gender_combo->setAccessibleName(QStringLiteral("Gender"));
  // Each widget with its left margin: the first sits flush, the other two keep an 8 pixel gap.
  const std::pair<QWidget*, int> cells[] = {{name_entry, 0}, {class_combo, 8}, {gender_combo, 8}};
  for (int col = 0; col < 3; ++col) {
    auto [widget, left] = cells[col];
    // Ignored widths take the size hints out of the sum; with equal column stretch each cell then
    // gets a third, however long its content.
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* cell = padded(widget, QMargins(left, 4, 0, 0));
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    create_grid->addWidget(cell, 1, col);
    create_grid->setColumnStretch(col, 1);
  }
  column->addWidget(create_box);

  // Button row.
  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 12, 0, 0);
  row->setSpacing(8);
  create_btn = make_play_button("Create", buttons);
  delete_btn = make_play_button("Delete", buttons);
  play_btn = make_play_button("PLAY", buttons);
  row->addWidget(create_btn);
  row->addWidget(delete_btn);
  row->addStretch(1);
  row->addWidget(play_btn);
  column->addWidget(buttons);
  root->addWidget(body, 1);

  connect(create_btn, &QPushButton::clicked, this, &CharacterWindow::do_create);
  connect(delete_btn, &QPushButton::clicked, this, &CharacterWindow::do_delete);
  connect(play_btn, &QPushButton::clicked, this, &CharacterWindow::do_play);

  // Return or a double-click on a row plays it; Delete on the list deletes
  // (after the same two questions).
  connect(char_list, &QListWidget::itemActivated, this, &CharacterWindow::do_play);
  // Key presses go to the focused list, not to this window, so they are caught by a filter on the
  // list.
  char_list->installEventFilter(this);
  char_list->setFocus();

  // 6. Choosing a row shows its details.
  connect(char_list, &QListWidget::itemSelectionChanged, this, &CharacterWindow::update_details);

  // 7.
  refresh_list();
  fix_window_size(this);
}

// Replaces the credentials and their label only; the characters on display stay. The next request
// picks up the new pair, since create and delete read the members when they run.
void CharacterWindow::use_account(const std::string& new_email, const std::string& new_password) {
  email = new_email;
  password = new_password;
  email_label->setText(qt_text(email));
}

// May be called repeatedly: the first call hides the window and schedules its deletion, while each
// call brings the main window to the front.
void CharacterWindow::close_popup() {
  if (!closing_) {
    // Set before hiding, so a nested call skips this block.
    closing_ = true;
    try {
      hide();
      // Deferred because closeEvent or a slot of this window may still be on the stack; deleting
      // at once would return into a destroyed object.
      deleteLater();
    } catch (...) {
      // The main window comes back whatever happened to this one.
    }
  }
  launcher_.show();
  launcher_.raise();
  launcher_.activateWindow();
}

void CharacterWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  close_popup();
}

// Returning true keeps the Delete key from the list itself; other events pass through unchanged.
bool CharacterWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == char_list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    do_delete();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Adds one row for each character in the same order, which get_selected relies on to map a row
// back to its record.
void CharacterWindow::refresh_list() {
  {
    // Clearing and selecting would otherwise emit itemSelectionChanged and run update_details on a
    // half-built list. The one call after this block replaces those signals.
    QSignalBlocker quiet(char_list);
    char_list->clear();
    for (const auto& character : characters) {
      char_list->addItem(qt_text(character_list_line(character)));
    }
    // An empty list is left without a selection, and the details line then says that there are no
    // characters.
    if (char_list->count() > 0) {
      char_list->setCurrentRow(0);
    }
  }
  update_details();
}

// Returns a copy of the record at the topmost selected row, so the caller's value outlives a later
// change of characters. Row 2 gives characters[2]; no selection gives nullopt.
std::optional<CharacterRecord> CharacterWindow::get_selected() const {
  int first = -1;
  for (const auto& index : char_list->selectionModel()->selectedIndexes()) {
    if (first < 0 || index.row() < first) {
      first = index.row();
    }
  }
  // Also covers characters having been replaced by a shorter list before the rows were redrawn:
  // row 2 with two records left yields nothing.
  if (first < 0 || static_cast<std::size_t>(first) >= characters.size()) {
    return std::nullopt;
  }
  return characters[static_cast<std::size_t>(first)];
}

void CharacterWindow::update_details() { details_label->setText(qt_text(character_details_line(get_selected()))); }

// Checks the cleaned name, sends the request and takes over the list in the reply. On a failure it
// returns early, leaving the typed name and the current list as they were.
void CharacterWindow::do_create() {
  const std::string name = clean_name(name_entry->text().toStdString());
  auto& boxes = launcher_.message_boxes();
  if (name.empty()) {
    boxes.warning(this, "Missing name", "Enter a character name.");
    return;
  }
  const std::string class_name = class_combo->currentText().toStdString();
  const std::string gender = gender_combo->currentText().toStdString();
  nlohmann::json reply;
  try {
    // Declared inside the try, so the cursor and button are restored before the catch block opens
    // its error box.
    BusyState busy(*this, *create_btn);
    // The lambda reads the members and locals by reference on the worker thread. That works
    // because this call doesn't return before the worker is done; nothing may change them
    // meanwhile.
    reply = run_blocking_call([&] {
      return create_account_character(launcher_.base_dir(), email, password, name, class_name, gender);
    });
  } catch (...) {
    launcher_.log_failure(current_failure_report());
    boxes.error(this, "Create Failed", failure_message(std::current_exception()));
    return;
  }
  // The request went through but was refused: this is shown to the player and, unlike an
  // exception, not logged.
  if (!reply_ok(reply)) {
    boxes.error(this, "Create Failed", reply_failure_text(reply, "Create failed."));
    return;
  }
  // The reply's list replaces the old one entirely, so nothing is appended locally.
  characters = normalize_character_records(reply_member(reply, "characters"));
  name_entry->clear();
  refresh_list();
}

// Asks twice, and a no to either question ends it before anything is sent. The list changes only
// after a successful reply.
void CharacterWindow::do_delete() {
  auto& boxes = launcher_.message_boxes();
  const auto selected = get_selected();
  if (!selected) {
    boxes.warning(this, "Missing character", "Choose a character to delete.");
    return;
  }
  // Refers into the local copy, not into characters, so it stays valid for both questions.
  const std::string& name = selected->name;
  if (!boxes.ask_yes_no(this, "Delete Character", "Are you sure you want to delete " + name + "?")) {
    return;
  }
  if (!boxes.ask_yes_no(this, "Delete Character",
                        name + " will be deleted permanently.\nThis cannot be undone.\n\nContinue?")) {
    return;
  }
  nlohmann::json reply;
  try {
    // A character without a usable id fails here, before any request.
    const std::int64_t id = character_id_number(selected->id);
    BusyState busy(*this, *delete_btn);
    reply = run_blocking_call([&] { return delete_account_character(launcher_.base_dir(), email, password, id); });
  } catch (...) {
    launcher_.log_failure(current_failure_report());
    boxes.error(this, "Delete Failed", failure_message(std::current_exception()));
    return;
  }
  if (!reply_ok(reply)) {
    boxes.error(this, "Delete Failed", reply_failure_text(reply, "Delete failed."));
    return;
  }
  // Only object rows count after a delete; plain-name rows are dropped.
  std::vector<CharacterRecord> remaining;
  const auto& rows = reply_member(reply, "characters");
  // A reply without an array leaves remaining empty, and the window then shows no characters.
  if (rows.is_array()) {
    for (const auto& row : rows) {
      if (row.is_object()) {
        // Object rows that yield no record are skipped without an error.
        if (auto record = _normalized_character_row(row)) {
          remaining.push_back(std::move(*record));
        }
      }
    }
  }
  characters = std::move(remaining);
  refresh_list();
}

}  // namespace tallemor

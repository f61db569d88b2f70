/*
 * Builds the sign-in window, keeps the run's state and carries a sign-in through to the character
 * window. Values such as the email, password and options live in observable objects tied to the
 * widgets, so the actions read and write those objects rather than the widgets. Construction first
 * checks for the client, then starts the slow reads, builds the form and fills it from the
 * settings. A sign-in updates the saved passwords and the recent list in memory only;
 * save_current_config is what writes them out.
 */
#include "launcher.h"

#include <algorithm>
#include <future>
#include <system_error>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "account_client.h"
#include "blocking_call.h"
#include "character_window.h"
#include "clean_name.h"
#include "credential_store.h"
#include "defaults.h"
#include "download_limit.h"
#include "error_log.h"
#include "errors.h"
#include "failure_text.h"
#include "install_paths.h"
#include "layout_helpers.h"
#include "message_boxes.h"
#include "options.h"
#include "properties.h"
#include "repair_run.h"
#include "settings.h"
#include "text.h"
#include "theme.h"

namespace tallemor {

namespace {

constexpr int MAIN_WIDTH = 460;
constexpr int MAIN_HEIGHT = 370;
// Applied in set_recent_list, so it bounds each list made during the run; the list read at start
// is taken as it comes.
constexpr std::size_t RECENT_LIMIT = 5;

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Only a truly empty value takes the fallback; a value of spaces is returned unchanged.
std::string or_default(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// Says every place the launcher looked, and which file can name the game
// folder: a launcher installed with the system's packages sits outside it.
std::string missing_client_text(const std::filesystem::path& client, const std::filesystem::path& base_dir) {
  const auto folder = client.parent_path();
  std::string text = "qorvex.exe not found in " + path_to_utf8(folder);
  const auto beside_launcher = base_dir / CLIENT_EXECUTABLE_NAME;
  // When the client path already lies in the launcher's own folder, the first sentence has named
  // it, so it is not repeated.
  if (beside_launcher != client) text += "\n\nThe launcher also looked in " + path_to_utf8(base_dir) + ".";
  // The first candidate that exists as a value wins: the configuration found for base_dir, then
  // the user's file, then the plain name inside base_dir. The last is always a path, so the
  // dereference below never meets an empty optional.
  auto properties = _updater_config_path(base_dir);
  if (!properties) properties = user_properties_path();
  if (!properties) properties = base_dir / UPDATER_CONFIG_FILE;
  text += "\n\nTo play from another folder, name it with gameDirectory in " + path_to_utf8(*properties) + ".";
  return text;
}

}  // namespace

Launcher::Launcher(LauncherEnvironment environment) : environment_(std::move(environment)) {
  // 1. The window itself.
  setWindowTitle(QStringLiteral("Tallemor Launcher"));
  setFixedSize(MAIN_WIDTH, MAIN_HEIGHT);
  setAutoFillBackground(true);

  // 2. No client, no launcher.
  const auto client = _resolve_qorvex_path(environment_.base_dir);
  std::error_code error;
  // With the error_code overload, a path that can't be examined counts as missing instead of
  // throwing. Leaving here means no form is built: the widget pointers stay null and ready_ stays
  // false.
  if (!std::filesystem::exists(client, error)) {
    message_boxes().error(this, "Missing executable", missing_client_text(client, environment_.base_dir));
    return;
  }

  // Reading the settings (the credential store above all) and the icon file
  // takes as long as building the window, so each is read on a thread of its
  // own while the theme and the form are built, and fills the form after.
  // 3. The user's settings, unless their reading started before the window.
  std::shared_future<SettingsRecord> settings_read = std::move(environment_.settings_read_ahead);
  environment_.settings_read_ahead = {};
  if (!settings_read.valid()) {
    // The task reaches environment_ through this, so its path and store must not change until
    // get() returns. A future from std::async waits when its last holder goes, so an exception
    // further down can't leave the task using a destroyed launcher.
    settings_read = std::async(std::launch::async, [this] {
                      return load_config(environment_.config_path, *environment_.credential_store);
                    }).share();
  }
#ifdef _WIN32
  // The Windows build crashes when Qt's ICO plugin is first loaded on another
  // thread (seen under Wine), so the icon is read on this one, when needed.
  auto icon_images = std::async(std::launch::deferred, read_window_icon_images, environment_.icon_path());
#else
  auto icon_images = std::async(std::launch::async, read_window_icon_images, environment_.icon_path());
#endif

  // 4. The theme, before the widgets that use it, with the drop-down lists'
  // colours: adding those to the style sheet once widgets exist would restyle
  // every one of them.
  install_theme();
  install_dropdown_popup_colours();

  // 5. to 8. Header, sign-in form and paragraph.
  build_sign_in_form();

  // Waits for the reading if it is still going, and rethrows here whatever it threw. The reference
  // points into the future's shared state, so it holds only as long as settings_read does.
  const SettingsRecord& settings = settings_read.get();
  recent_chars = settings.recent;
  show_recent_list();
  // Must be in place before account_email_var is set below, because a change of the email runs
  // on_account_change, which looks in this map.
  saved_passwords = settings.saved_passwords;
  res_var.set(settings.resolution);
  windowed_var.set(settings.windowed);
  server_host_var.set(settings.server_host);
  server_port_var.set(settings.server_port);
  protocol_var.set(settings.protocol);
  // No limit is shown as an empty field; download_limit() turns the empty text back into 0 when
  // saving.
  download_limit_var.set(settings.download_limit == 0 ? "" : download_limit_text(settings.download_limit));
  account_email_var.set(settings.recent_email);

  // 9. The client option flags.
  for (const auto& row : OPTION_BITS) {
    // An option the settings don't mention starts switched off.
    auto found = settings.option_states.find(row.label);
    const bool on = found != settings.option_states.end() && found->second;
    option_vars.emplace(std::string(row.label), std::make_unique<BoolValue>(on));
  }

  // 11. The window icon.
  apply_window_icon_images(this, icon_images.get());

  // 12. A saved password of the recent email shows at once.
  on_account_change();
  // Comes after the saved password has been filled in; earlier, the focus would go to a password
  // field that is about to be completed.
  focus_first_empty_field();
  ready_ = true;
}

// The QPointer is null once the character window has been destroyed elsewhere, and deleting null
// does nothing. A window still open goes here, while the launcher's members still exist.
Launcher::~Launcher() { delete character_popup.data(); }

void Launcher::focus_first_empty_field() {
  // The email is trimmed but the password is not, the same test sign_in makes: spaces alone are a
  // missing email, yet they count as a password.
  if (trim_whitespace(account_email_var.get()).empty()) {
    email_combo->setFocus();
  } else if (pw_var.get().empty()) {
    password_entry->setFocus();
  } else {
    sign_in_btn->setFocus();
  }
}

// Creates the widgets with a Qt parent, which deletes them, so the raw pointers kept in the class
// own nothing. It must run before the settings are applied, since show_recent_list and the focus
// choice use these widgets.
void Launcher::build_sign_in_form() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  root->addSpacing(10);
  root->addWidget(make_header(QStringLiteral("Ostravel v35"), MAIN_HEADER_POINTS, this));
  root->addSpacing(6);

  auto* form = new QWidget(this);
  auto* grid = new QGridLayout(form);
  grid->setContentsMargins(24, 0, 24, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  // Column 0 takes all the spare width, so the entries stretch while column 1 stays as wide as its
  // buttons.
  grid->setColumnStretch(0, 1);

  auto* email_label = new QLabel(QStringLiteral("Account Email"), form);
  set_named_style(email_label, CUSTOM_LABEL);
  grid->addWidget(email_label, 0, 0, Qt::AlignLeft);

  email_combo = new QComboBox(form);
  email_combo->setObjectName(QStringLiteral("email_combo"));
  email_combo->setEditable(true);
  // Return in the field adds nothing to the list; its entries come from recent_chars alone.
  email_combo->setInsertPolicy(QComboBox::NoInsert);
  // No inline completion: the field holds exactly what was typed or picked.
  email_combo->setCompleter(nullptr);
  set_named_style(email_combo, CUSTOM_COMBOBOX);
  bind_text(email_combo, account_email_var);
  email_label->setBuddy(email_combo);
  email_combo->setAccessibleName(email_label->text());
  grid->addWidget(email_combo, 1, 0);

  auto* password_label = new QLabel(QStringLiteral("Password"), form);
  set_named_style(password_label, CUSTOM_LABEL);
  grid->addWidget(padded(password_label, QMargins(0, 10, 0, 0), Qt::AlignLeft), 2, 0);

  password_entry = new QLineEdit(form);
  password_entry->setObjectName(QStringLiteral("password_entry"));
  password_entry->setEchoMode(QLineEdit::Password);
  set_named_style(password_entry, CUSTOM_ENTRY);
  bind_text(password_entry, pw_var);
  password_label->setBuddy(password_entry);
  password_entry->setAccessibleName(password_label->text());
  // Return in the password field signs in, as players expect of a sign-in form.
  connect(password_entry, &QLineEdit::returnPressed, this, &Launcher::sign_in);
  grid->addWidget(password_entry, 3, 0);

  remember_pw_check = new QCheckBox(QStringLiteral("Save password"), form);
  remember_pw_check->setObjectName(QStringLiteral("remember_pw_check"));
  set_named_style(remember_pw_check, CUSTOM_CHECKBUTTON);
  bind_bool(remember_pw_check, remember_pw_var);
  grid->addWidget(padded(remember_pw_check, QMargins(0, 6, 0, 0), Qt::AlignLeft), 4, 0);

  forgot_password_btn = new QPushButton(QStringLiteral("FORGOT PASSWORD?"), form);
  forgot_password_btn->setObjectName(QStringLiteral("forgot_password_btn"));
  set_named_style(forgot_password_btn, PLAY_BUTTON);
  connect(forgot_password_btn, &QPushButton::clicked, this, &Launcher::request_password_reset);
  grid->addWidget(padded(forgot_password_btn, QMargins(10, 10, 0, 0), Qt::AlignRight), 5, 1);

  sign_in_btn = new QPushButton(qt_text(sign_in_label), form);
  sign_in_btn->setObjectName(QStringLiteral("sign_in_btn"));
  set_named_style(sign_in_btn, PLAY_BUTTON);
  connect(sign_in_btn, &QPushButton::clicked, this, &Launcher::sign_in);
  grid->addWidget(padded(sign_in_btn, QMargins(10, 10, 0, 0), Qt::AlignRight), 6, 1);

  root->addWidget(form);
  root->addSpacing(10);

  // 7. Every change of the email, typed or picked, looks up a saved password.
  connect(&account_email_var, &TextValue::written, this, &Launcher::on_account_change);

  auto* paragraph =
      make_paragraph(QStringLiteral("Sign in to manage characters and start the client."), 400, this);
  root->addWidget(padded(paragraph, QMargins(24, 6, 24, 12), Qt::AlignLeft));
  // Takes up the height left over, which keeps the button row at the bottom of the fixed-size
  // window.
  root->addStretch(1);

  // The lower band: the account settings (for the email and password typed
  // above) and the website's pages.
  auto* tools = new QWidget(this);
  auto* tools_row = new QHBoxLayout(tools);
  tools_row->setContentsMargins(24, 0, 24, 14);
  tools_row->setSpacing(8);
  account_btn = make_play_button("ACCOUNT", tools);
  account_btn->setToolTip(QStringLiteral("Change your login email or password"));
  // A lambda, because clicked passes a bool that does not fit the QWidget* parameter; calling
  // without an argument lets the main window be the owner. The two buttons after this one do the
  // same.
  connect(account_btn, &QPushButton::clicked, this, [this] { open_account_settings(); });
  website_btn = make_play_button("WEBSITE", tools);
  website_btn->setToolTip(QStringLiteral("Account management, online players and clans"));
  connect(website_btn, &QPushButton::clicked, this, [this] { open_online_page(); });
  repair_btn = make_play_button(REPAIR_FILES_LABEL, tools);
  repair_btn->setToolTip(QString::fromUtf8(REPAIR_FILES_TIP));
  connect(repair_btn, &QPushButton::clicked, this, [this] { repair_files(); });
  tools_row->addWidget(account_btn);
  tools_row->addWidget(website_btn);
  tools_row->addWidget(repair_btn);
  tools_row->addStretch(1);
  root->addWidget(tools);
}

std::int64_t Launcher::compute_option_mask() const {
  OptionStates states;
  for (const auto& [label, value] : option_vars) {
    states[label] = value->get();
  }
  // The qualified name is needed: inside this method the plain name finds the member, which hides
  // the free function that turns the states into a mask.
  return tallemor::compute_option_mask(states);
}

// Sets the password and the checkbox together from the saved entry. An email without one clears
// both, so a password typed for one account is not carried over to another.
void Launcher::on_account_change() {
  const auto found = saved_passwords.find(clean_name(account_email_var.get()));
  if (found == saved_passwords.end()) {
    remember_pw_var.set(false);
    pw_var.set("");
  } else {
    remember_pw_var.set(true);
    pw_var.set(found->second);
  }
}

void Launcher::set_busy(const std::string& text) {
  setCursor(Qt::WaitCursor);
  sign_in_btn->setText(qt_text(text));
  sign_in_btn->setEnabled(false);
  // Lets the cursor and label be repainted before the caller starts its long work. User input
  // stays queued, so no click or key press can start another action from inside this call.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Launcher::clear_busy() {
  unsetCursor();
  sign_in_btn->setText(qt_text(sign_in_label));
  sign_in_btn->setEnabled(true);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The typed email comes first, then the newest recent one, and an empty string when there is
// neither.
std::string Launcher::current_config_email() const {
  std::string email = clean_name(account_email_var.get());
  if (!email.empty()) {
    return email;
  }
  if (!recent_chars.empty()) {
    return clean_name(recent_chars.front());
  }
  return "";
}

// Moves the email to the front or adds it there: storing "b" in {a, b, c} gives {b, a, c}. Entries
// are compared as exact text after trimming, unlike replace_recent_email, which compares cleaned
// names.
void Launcher::store_recent(const std::string& value) {
  const std::string email = trim_whitespace(value);
  if (email.empty()) {
    return;
  }
  std::vector<std::string> emails = recent_chars;
  std::erase(emails, email);
  emails.insert(emails.begin(), email);
  set_recent_list(std::move(emails));
}

void Launcher::replace_recent_email(const std::string& old_email, const std::string& new_email) {
  const std::string old_clean = clean_name(old_email);
  const std::string new_clean = clean_name(new_email);
  std::vector<std::string> emails = recent_chars;
  // Both names go, so the new one can't appear twice: replacing b with c in {a, b, c} leaves {a},
  // then {c, a}. An empty new email adds nothing and the old one is just removed.
  std::erase_if(emails, [&](const std::string& entry) {
    const std::string cleaned = clean_name(entry);
    return cleaned == old_clean || cleaned == new_clean;
  });
  if (!new_clean.empty()) {
    emails.insert(emails.begin(), new_clean);
  }
  set_recent_list(std::move(emails));
}

void Launcher::set_recent_list(std::vector<std::string> emails) {
  if (emails.size() > RECENT_LIMIT) {
    // The newest come first, so cutting the end drops the oldest: a sixth email pushes out the
    // fifth of the earlier list.
    emails.resize(RECENT_LIMIT);
  }
  recent_chars = std::move(emails);
  show_recent_list();
}

void Launcher::show_recent_list() {
  // A new list must not change the typed text (nor run on_account_change).
  const QString typed = email_combo->currentText();
  // Stays in force to the end of the function, so it also covers the restoring of the text below.
  QSignalBlocker quiet(email_combo);
  email_combo->clear();
  for (const auto& email : recent_chars) {
    email_combo->addItem(qt_text(email));
  }
  // Adding the first item to an empty combo box selects it and puts its text in the field, so the
  // selection is undone before the typed text is put back.
  email_combo->setCurrentIndex(-1);
  email_combo->setEditText(typed);
}

std::uint32_t Launcher::download_limit() const {
  return parse_download_limit(download_limit_var.get()).value_or(0);
}

// Writes the whole state, not just what changed, with defaults in place of empty server and
// protocol fields. If save_config throws, the loop below is not reached and the pending removals
// wait for the next save.
void Launcher::save_current_config(const std::string& email) {
  save_config(environment_.config_path, *environment_.credential_store, recent_chars, email, compute_option_mask(),
              checked_resolution(res_var.get()), windowed_var.get(),
              or_default(server_host_var.get(), DEFAULT_SERVER_HOST),
              or_default(server_port_var.get(), DEFAULT_SERVER_PORT),
              or_default(protocol_var.get(), DEFAULT_PROTOCOL_VERSION), saved_passwords, download_limit());
  // The save above keeps every entry of a store it could not read at start,
  // since it can't tell them from entries the player never touched; the ones
  // the player did ask to forget go now that the file is written.
  for (auto account = pending_forgets_.begin(); account != pending_forgets_.end();) {
    // Each account has its own try, so one failed removal doesn't hold up the rest. erase returns
    // the next position, which is why only the failing path advances the iterator.
    try {
      environment_.credential_store->remove(*account);
      account = pending_forgets_.erase(account);
    } catch (...) {
      // Still out of reach; the next save tries again.
      ++account;
    }
  }
}

void Launcher::remember_password(const std::string& email, const std::string& password) {
  saved_passwords[email] = password;
  // Cancels an earlier request to forget this account; otherwise the next save would write the
  // password and then remove it from the store.
  pending_forgets_.erase(clean_name(email));
}

void Launcher::forget_password(const std::string& email) {
  saved_passwords.erase(email);
  const std::string account = clean_name(email);
  // Queued even when the map had no entry, since the store may hold one that could not be read. An
  // empty name stands for no account and is left out.
  if (!account.empty()) {
    pending_forgets_.insert(account);
  }
}

bool Launcher::save_current_config_or_warn(const std::string& email, QWidget* owner, const std::string& consequence,
                                          bool once) {
  try {
    save_current_config(email);
    return true;
  } catch (...) {
    log_failure(current_failure_report());
    const std::string reason = failure_message(std::current_exception());
    // Silent only when the caller asks for one warning and one was already shown. A warning shown
    // with once false also sets the flag, so it quiets later calls that pass once; the log gets
    // every failure either way.
    if (!(once && unsaved_settings_told_)) {
      unsaved_settings_told_ = true;
      message_boxes().warning(owner, "Settings Not Saved", consequence + "\n\n" + reason);
    }
    return false;
  }
}

void Launcher::apply_window_icon(QWidget* window) const { tallemor::apply_window_icon(window, environment_.icon_path()); }

std::filesystem::path Launcher::log_failure(const std::string& report) const {
  return _append_error_log_to(environment_.base_dir / LAUNCHER_ERROR_LOG, report);
}

void Launcher::sign_in() {
  // Email and password are copied up front, so what is remembered and passed on below is exactly
  // what was sent, even if the fields change during the call.
  const std::string email = trim_whitespace(account_email_var.get());
  const std::string password = pw_var.get();
  if (email.empty()) {
    message_boxes().warning(this, "Missing email", "Please enter your account email.");
    return;
  }
  if (password.empty()) {
    message_boxes().warning(this, "Missing password", "Please enter your account password.");
    return;
  }

  set_busy("Signing In...");
  std::pair<nlohmann::json, std::vector<CharacterRecord>> result;
  try {
    result = run_blocking_call([&] { return fetch_account_characters(environment_.base_dir, email, password); });
  } catch (const ConnectionFailure& failure) {
    log_failure(current_failure_report());
    message_boxes().error(this, "Connection Error",
                          std::string("Could not reach account login service.\n\n") + failure.what());
    // Follows the message box, so the sign-in button stays disabled until error() returns. Each
    // way out after set_busy has to call this, or the button would remain disabled.
    clear_busy();
    return;
  } catch (...) {
    log_failure(current_failure_report());
    message_boxes().error(this, "Login Error", failure_message(std::current_exception()));
    clear_busy();
    return;
  }
  clear_busy();

  auto& [account_id, characters] = result;
  // A refused sign-in arrives as a falsy account id, not as an exception. Returning here leaves
  // the saved passwords and the recent list untouched, so a mistyped password never replaces a
  // saved one.
  if (!json_truthy(account_id)) {
    message_boxes().error(this, "Login Failed", "Invalid email or password.");
    return;
  }

  // Kept in memory; the next settings save stores it.
  if (remember_pw_var.get() && !password.empty()) {
    remember_password(email, password);
  } else {
    // Signing in with the box unticked also removes a password saved earlier for this email.
    forget_password(email);
  }
  store_recent(email);
  open_character_popup(email, password, std::move(characters));
}

void Launcher::open_character_popup(const std::string& email, const std::string& password,
                                    std::vector<CharacterRecord> characters) {
  auto* popup = new CharacterWindow(*this, email, password, std::move(characters));
  character_popup = popup;
  // Hiding is not closing: closeEvent doesn't run, closed() is not emitted, and the launcher lives
  // on behind the character window with its state.
  hide();
  popup->show();
}

// The one place that emits closed(), so whoever runs the program can take the signal as the end of
// the run.
void Launcher::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closed();
}

}  // namespace tallemor

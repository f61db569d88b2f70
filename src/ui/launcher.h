#pragma once
// The main window: the sign-in form the player sees first and the owner of
// all launcher state for the run. Its methods are the launcher's actions.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "character_records.h"
#include "launcher_environment.h"
#include "observable_value.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tallemor {

class CharacterWindow;
class MessageBoxes;

class Launcher : public QWidget {
  Q_OBJECT

 public:
  // Builds the window. Without the client executable it shows
  // "Missing executable" and stops building: is_ready() is then false, the
  // window is never shown and the program ends.
  explicit Launcher(LauncherEnvironment environment);
  ~Launcher() override;

  bool is_ready() const noexcept { return ready_; }

  // --- State of the run ---------------------------------------------------
  std::vector<std::string> recent_chars;  // account emails, newest first
  TextValue account_email_var;
  TextValue pw_var;
  BoolValue remember_pw_var;
  TextValue res_var;
  BoolValue windowed_var;
  TextValue server_host_var;
  TextValue server_port_var;
  TextValue protocol_var;
  // Updates' download limit in MB/s as typed; "" or "0": no limit.
  TextValue download_limit_var;
  // OPTION_BITS label -> on/off.
  std::map<std::string, std::unique_ptr<BoolValue>, std::less<>> option_vars;
  std::map<std::string, std::string> saved_passwords;  // account email -> password

  // --- Widgets --------------------------------------------------------------
  QComboBox* email_combo = nullptr;
  QLineEdit* password_entry = nullptr;
  QCheckBox* remember_pw_check = nullptr;
  QPushButton* forgot_password_btn = nullptr;
  QPushButton* sign_in_btn = nullptr;
  // The account settings and website links dialogs.
  QPushButton* account_btn = nullptr;
  QPushButton* website_btn = nullptr;
  QPushButton* repair_btn = nullptr;
  const std::string sign_in_label = "SIGN IN";
  // The open character window, if any.
  QPointer<CharacterWindow> character_popup;

  // --- Main window ----------------------------------------------------------
  std::int64_t compute_option_mask() const;
  // The download limit in kilobytes per second (0: none); text that is not a
  // limit counts as none.
  std::uint32_t download_limit() const;
  void on_account_change();
  void set_busy(const std::string& text);
  void clear_busy();
  std::string current_config_email() const;
  void store_recent(const std::string& value);
  void replace_recent_email(const std::string& old_email, const std::string& new_email);
  // Failures of the save go to the caller.
  void save_current_config(const std::string& email);
  // The same for a window that carries on when the file can't be written: the
  // values stay in effect for the run, the failure goes to the error log, and
  // the player hears of it, from `owner`. With `once`, only the first failure
  // of the run is told. True when the file was written.
  bool save_current_config_or_warn(const std::string& email, QWidget* owner, const std::string& consequence,
                                   bool once);
  void apply_window_icon(QWidget* window) const;
  // Every change of saved_passwords goes through these two, so a password the
  // player asked to forget also leaves a credential store that could not be
  // read at start and answers later.
  void remember_password(const std::string& email, const std::string& password);
  void forget_password(const std::string& email);

  // --- Sign-in and character window -----------------------------------------
  void sign_in();
  void open_character_popup(const std::string& email, const std::string& password,
                            std::vector<CharacterRecord> characters);

  // --- Client options dialog ------------------------------------------------
  // Kept above `parent`, or above the main window without one.
  void open_client_options(QWidget* parent = nullptr);

  // --- Play sequence --------------------------------------------------------
  void launch_character(const std::string& email, const std::string& password, const std::string& char_name);

  // --- Repair ----------------------------------------------------------------
  // Checks every game file against the published archive and writes again
  // those missing or different; the result is told in a box owned by `owner`
  // (the main window without one). Skipping it tells nothing.
  void repair_files(QWidget* owner = nullptr);

  // --- Password reset and account dialogs -----------------------------------
  void request_password_reset();
  // Owned by `parent`, or by the main window without one.
  void open_account_settings(QWidget* parent = nullptr);
  void open_change_password();
  // Kept above `parent`, or above the main window without one.
  void open_online_page(QWidget* parent = nullptr);

  // --- Surroundings ---------------------------------------------------------
  const LauncherEnvironment& environment() const noexcept { return environment_; }
  const std::filesystem::path& base_dir() const noexcept { return environment_.base_dir; }
  MessageBoxes& message_boxes() const { return *environment_.message_boxes; }
  // Appends a failure report to the installation's error log.
  // Returns the log file written (see _append_error_log_to).
  std::filesystem::path log_failure(const std::string& report) const;

 signals:
  // The player closed the main window; the run is over.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_sign_in_form();
  // After a successful change in the account settings.
  void follow_account_change(const std::string& old_email, const std::string& new_email,
                             const std::string& new_password);
  // The player starts typing where something is missing.
  void focus_first_empty_field();
  // Sets recent_chars and the drop-down's list, keeping the typed text.
  void set_recent_list(std::vector<std::string> emails);
  // The drop-down's list made from recent_chars, keeping the typed text.
  void show_recent_list();

  LauncherEnvironment environment_;
  bool ready_ = false;
  bool unsaved_settings_told_ = false;
  // Accounts whose saved password the player asked to forget and that the
  // credential store has not confirmed removing yet.
  std::set<std::string> pending_forgets_;
};

}  // namespace tallemor

#pragma once
// The character window of a signed-in account: its characters, creation and
// deletion, the client options and PLAY. Every request it sends uses the
// email and password of the sign-in that opened it.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "character_records.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tallemor {

class Launcher;

class CharacterWindow : public QWidget {
  Q_OBJECT

 public:
  CharacterWindow(Launcher& launcher, std::string email, std::string password,
                  std::vector<CharacterRecord> characters);

  // The sign-in every request uses.
  std::string email;
  std::string password;
  // This window's own copy of the account's characters.
  std::vector<CharacterRecord> characters;

  QLabel* email_label = nullptr;
  QPushButton* options_btn = nullptr;
  QPushButton* account_btn = nullptr;
  QPushButton* website_btn = nullptr;
  QPushButton* repair_btn = nullptr;
  QListWidget* char_list = nullptr;
  QLabel* details_label = nullptr;
  QLineEdit* name_entry = nullptr;
  QComboBox* class_combo = nullptr;
  QComboBox* gender_combo = nullptr;
  QPushButton* create_btn = nullptr;
  QPushButton* delete_btn = nullptr;
  QPushButton* play_btn = nullptr;

  // The account's email or password changed in the account settings.
  void use_account(const std::string& new_email, const std::string& new_password);

  // Destroys this window and brings the main window back.
  void close_popup();
  void refresh_list();
  std::optional<CharacterRecord> get_selected() const;
  void update_details();
  void do_create();
  void do_delete();
  void do_play();

  Launcher& launcher() const noexcept { return launcher_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The Delete key on the character list deletes the selected character.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Launcher& launcher_;
  bool closing_ = false;
};

}  // namespace tallemor

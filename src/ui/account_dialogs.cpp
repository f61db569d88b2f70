// Password reset, account settings and website links.

#include <memory>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "account_client.h"
#include "blocking_call.h"
#include "character_window.h"
#include "clean_name.h"
#include "busy_state.h"
#include "defaults.h"
#include "dialog_window.h"
#include "email_address.h"
#include "error_log.h"
#include "failure_text.h"
#include "launcher.h"
#include "layout_helpers.h"
#include "message_boxes.h"
#include "reply_text.h"
#include "text.h"
#include "theme.h"

namespace tallemor {

namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Shown by both account changes when the server has accepted the change but the local save failed.
constexpr const char* UNSAVED_AFTER_CHANGE =
    "Your account was changed, but the launcher could not save its settings. They stay in effect until the "
    "launcher closes.";

// Characters, not bytes: a password of six accented letters is six long.
std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "é" is C3 A9: C3 counts, A9
    // doesn't, so six of them are 12 bytes but 6 characters.
    if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
      ++count;
    }
  }
  return count;
}

// A row holding `button` at its right, `above` pixels below what precedes it.
QHBoxLayout* right_aligned_row(QPushButton* button, int above) {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, above, 0, 0);
  // The stretch takes all spare width and so pushes the button to the right edge.
  row->addStretch(1);
  row->addWidget(button);
  return row;
}

// One change group of the account settings: two labelled entries and a
// right-aligned button in a single stretching column.
struct ChangeGroup {
  // These pointers own nothing: the widgets belong to their Qt parents and go with the dialog.
  QGroupBox* group = nullptr;
  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  QPushButton* submit = nullptr;
};

// Builds the group for both the email and the password change; `masked` hides what is typed in
// both entries. The caller reads the entries and connects the button through the returned
// pointers.
ChangeGroup make_change_group(const char* title, const char* first_label, const char* second_label,
                              const char* button, bool masked, QWidget* parent) {
  ChangeGroup made;
  made.group = new QGroupBox(QString::fromLatin1(title), parent);
  set_named_style(made.group, CUSTOM_LABELFRAME);
  auto* grid = new QGridLayout(made.group);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 1);
  int row = 0;
  // Each pair carries the address of a ChangeGroup field, so the loop body fills `first` in its
  // first pass and `second` in its second.
  for (auto [caption, entry] : {std::pair{first_label, &made.first}, std::pair{second_label, &made.second}}) {
    auto* label = new QLabel(QString::fromLatin1(caption), made.group);
    set_named_style(label, CUSTOM_LABEL);
    grid->addWidget(padded(label, QMargins(10, 10, 10, 0), Qt::AlignLeft), row++, 0);
    *entry = new QLineEdit(made.group);
    (*entry)->setObjectName(QString::fromLatin1(caption).toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
    label->setBuddy(*entry);
    (*entry)->setAccessibleName(label->text());
    set_named_style(*entry, CUSTOM_ENTRY);
    if (masked) {
      (*entry)->setEchoMode(QLineEdit::Password);
    }
    grid->addWidget(padded(*entry, QMargins(10, 4, 10, 0)), row++, 0);
  }
  made.submit = make_play_button(button, made.group);
  // The two passes above used rows 0 to 3, a label and an entry each, so the button goes in row 4.
  // A further entry would need this number raised.
  grid->addWidget(padded(made.submit, QMargins(10, 10, 10, 10), Qt::AlignRight), 4, 0);
  return made;
}

// The values the account settings dialog keeps for itself.
struct AccountSettingsValues {
  // The sign-in that authorizes the next request. Each successful change updates it, so a second
  // change in the same dialog doesn't send outdated details.
  std::string current_email;
  std::string current_password;
  QLabel* current_email_label = nullptr;
  ChangeGroup email;
  ChangeGroup password;
};

}  // namespace

// Checks the email, asks for confirmation, then sends the request. It can fail in two ways, each
// with its own box: the call throws, or a reply arrives that reports failure.
void Launcher::request_password_reset() {
  const std::string email = trim_whitespace(account_email_var.get());
  if (!looks_like_email(email)) {
    message_boxes().warning(this, "Missing email", "Enter your account email first.");
    return;
  }
  if (!message_boxes().ask_yes_no(this, "Reset Password", "Send a password reset email to " + email + "?")) {
    return;
  }
  nlohmann::json reply;
  try {
    // `busy` lives only inside the try block, so it is destroyed before any of the result boxes
    // opens.
    BusyState busy(*this, *forgot_password_btn);
    reply = run_blocking_call([&] { return request_account_password_reset(base_dir(), email); });
  } catch (...) {
    log_failure(current_failure_report());
    message_boxes().error(this, "Reset Failed", failure_message(std::current_exception()));
    return;
  }
  if (!reply_ok(reply)) {
    message_boxes().error(this, "Reset Failed", reply_failure_text(reply, "Password reset request failed."));
    return;
  }
  const auto& message = reply_member(reply, "message");
  message_boxes().info(this, "Reset Email Sent",
                       json_truthy(message) ? display_text(message)
                                            : "If that account exists, a password reset email has been sent.");
}

// Takes the email and password from the launcher's fields, builds the dialog with its two change
// groups and connects a handler to each. The function returns once the dialog is shown; the
// handlers run later, on a click, and work from the copies taken here, so editing the launcher's
// fields meanwhile doesn't switch the account being changed.
void Launcher::open_account_settings(QWidget* parent) {
  const std::string email = trim_whitespace(account_email_var.get());
  const std::string password = pw_var.get();
  if (email.empty()) {
    message_boxes().warning(this, "Missing email", "Please enter your account email.");
    return;
  }
  if (password.empty()) {
    message_boxes().warning(this, "Missing password", "Please enter your current account password.");
    return;
  }

  // Without a given parent the dialog belongs to the launcher window.
  auto* dialog = new DialogWindow(parent != nullptr ? parent : this, QStringLiteral("Account Settings"), *this);
  dialog->setObjectName(QStringLiteral("account_settings_dialog"));
  // Shared because both handlers outlive this function and must see each other's updates: after an
  // email change, the password handler has to send the new address.
  auto values = std::make_shared<AccountSettingsValues>();
  values->current_email = email;
  values->current_password = password;

  auto* frame = new QVBoxLayout(dialog);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(0);
  frame->addWidget(make_header(QStringLiteral("Account Settings"), DIALOG_HEADER_POINTS, dialog));
  values->current_email_label = new QLabel(qt_text(email), dialog);
  values->current_email_label->setObjectName(QStringLiteral("current_email_label"));
  // QLabel would otherwise guess the format and could render an email holding markup as rich text.
  values->current_email_label->setTextFormat(Qt::PlainText);
  set_named_style(values->current_email_label, CUSTOM_LABEL);
  frame->addWidget(padded(values->current_email_label, QMargins(0, 10, 0, 0), Qt::AlignLeft));
  auto* paragraph = make_paragraph(
      QStringLiteral("The current launcher email and password are used to authorize these changes."), 430, dialog);
  frame->addWidget(padded(paragraph, QMargins(0, 4, 0, 12), Qt::AlignLeft));

  values->email = make_change_group("Change Email", "New Email", "Confirm Email", "Update Email", false, dialog);
  frame->addWidget(values->email.group);
  frame->addSpacing(12);
  values->password =
      make_change_group("Change Password", "New Password", "Confirm Password", "Update Password", true, dialog);
  frame->addWidget(values->password.group);

  auto* close_button = make_play_button("Close", dialog);
  frame->addLayout(right_aligned_row(close_button, 14));
  connect(close_button, &QPushButton::clicked, dialog, &DialogWindow::request_close);

  // Checks run from the entry itself to its repeat to the old value, and the first that fails ends
  // the attempt with nothing sent. Only after an accepted reply are the launcher's stored email,
  // passwords and open windows moved to the new address.
  auto submit_email_change = [this, dialog, values] {
    auto& boxes = message_boxes();
    // A copy, not a reference: values->current_email is overwritten below, while the old address
    // is still needed for follow_account_change.
    const std::string current = trim_whitespace(values->current_email);
    const std::string new_email = trim_whitespace(values->email.first->text().toStdString());
    const std::string confirm = trim_whitespace(values->email.second->text().toStdString());
    if (!looks_like_email(new_email)) {
      boxes.warning(dialog, "Invalid email", "Enter a valid email address.");
      return;
    }
    if (new_email != confirm) {
      boxes.warning(dialog, "Mismatch", "The new email addresses do not match.");
      return;
    }
    // The comparison is exact after trimming, so a change of letter case alone counts as a
    // different address.
    if (new_email == current) {
      boxes.warning(dialog, "No change", "Enter a different email address.");
      return;
    }
    const std::string current_password = values->current_password;
    nlohmann::json reply;
    // Qt doesn't support exceptions leaving a slot, so a failed request is logged and shown here.
    try {
      BusyState busy(*dialog, *values->email.submit);
      reply = run_blocking_call(
          [&] { return change_account_email(base_dir(), current, current_password, new_email); });
    } catch (...) {
      log_failure(current_failure_report());
      boxes.error(dialog, "Change Failed", failure_message(std::current_exception()));
      return;
    }
    if (!reply_ok(reply)) {
      boxes.error(dialog, "Change Failed", reply_failure_text(reply, "Email change failed."));
      return;
    }
    // The address in the reply wins over the typed one, as the server may have stored it in
    // another form; without one, the typed address is used.
    const auto& returned = reply_member(reply, "email");
    const std::string updated = trim_whitespace(json_truthy(returned) ? display_text(returned) : new_email);

    replace_recent_email(current, updated);
    forget_password(current);
    // The saved password must be settled before account_email_var is set below, since that
    // triggers a lookup for the new address. With remembering off, an entry saved earlier under
    // that address is dropped too.
    if (remember_pw_var.get() && !current_password.empty()) {
      remember_password(updated, current_password);
    } else {
      forget_password(updated);
    }
    // The new email looks up its saved password; the sign-in password stays.
    account_email_var.set(updated);
    pw_var.set(current_password);

    values->current_email = updated;
    values->current_email_label->setText(qt_text(updated));
    // Takes the old address as well, because an open character window is still signed in under it.
    follow_account_change(current, updated, current_password);
    values->email.first->clear();
    values->email.second->clear();

    // The change is made on the server whatever happens to the local save;
    // the player learns of both.
    save_current_config_or_warn(updated, dialog, UNSAVED_AFTER_CHANGE, false);
    boxes.info(dialog, "Email Changed", "Your login email is now " + updated + ".");
  };

  // Follows the same course as the email change, but the address stays and the password moves on.
  // The entries are compared and sent exactly as typed, without trimming, so spaces at either end
  // are part of the password.
  auto submit_password_change = [this, dialog, values] {
    auto& boxes = message_boxes();
    const std::string current = trim_whitespace(values->current_email);
    const std::string new_password = values->password.first->text().toStdString();
    const std::string confirm = values->password.second->text().toStdString();
    // Counts characters where size() would count bytes, which would let a short password of
    // accented letters pass.
    if (character_count(new_password) < static_cast<std::size_t>(MIN_PASSWORD_LENGTH)) {
      boxes.warning(dialog, "Weak password",
                    "Password must be at least " + std::to_string(MIN_PASSWORD_LENGTH) + " characters long.");
      return;
    }
    if (new_password != confirm) {
      boxes.warning(dialog, "Mismatch", "The new passwords do not match.");
      return;
    }
    // Compared with the dialog's own copy, which is the last accepted password and not necessarily
    // what the launcher's field holds now.
    if (new_password == values->current_password) {
      boxes.warning(dialog, "No change", "Enter a different password.");
      return;
    }
    const std::string current_password = values->current_password;
    nlohmann::json reply;
    try {
      BusyState busy(*dialog, *values->password.submit);
      reply = run_blocking_call(
          [&] { return change_account_password(base_dir(), current, current_password, new_password); });
    } catch (...) {
      log_failure(current_failure_report());
      boxes.error(dialog, "Change Failed", failure_message(std::current_exception()));
      return;
    }
    // A refused change returns before anything local is touched, so the old password stays in use
    // everywhere.
    if (!reply_ok(reply)) {
      boxes.error(dialog, "Change Failed", reply_failure_text(reply, "Password change failed."));
      return;
    }

    // Without this, a second change in the same dialog would be authorized with the old password,
    // and the "No change" check would compare against it.
    values->current_password = new_password;
    pw_var.set(new_password);
    // The same address twice: only the password differs for an open character window.
    follow_account_change(current, current, new_password);
    // Brings the saved password in line with the account: replaced when remembering is on, removed
    // otherwise, so the old one doesn't linger.
    if (remember_pw_var.get()) {
      remember_password(current, new_password);
    } else {
      forget_password(current);
    }
    store_recent(current);
    save_current_config_or_warn(current, dialog, UNSAVED_AFTER_CHANGE, false);
    values->password.first->clear();
    values->password.second->clear();
    boxes.info(dialog, "Password Changed", "Your account password was updated.");
  };

  // With the dialog as context object, Qt drops the connection when the dialog is destroyed, so a
  // handler can't run with a dangling `dialog`; its share of `values` is released as well.
  connect(values->email.submit, &QPushButton::clicked, dialog, submit_email_change);
  connect(values->password.submit, &QPushButton::clicked, dialog, submit_password_change);

  dialog->finish_layout();
  dialog->show();
}

// Password changes use the account settings dialog, so a missing email or password is refused here
// as well.
void Launcher::open_change_password() { open_account_settings(); }

// Both handlers call this after the server has accepted a change. A character window open for
// another account is left alone; both addresses go through clean_name first, so they are compared
// in the same form.
void Launcher::follow_account_change(const std::string& old_email, const std::string& new_email,
                                     const std::string& new_password) {
  // The open character window sends its requests with the new sign-in.
  if (!character_popup.isNull() && clean_name(character_popup->email) == clean_name(old_email)) {
    character_popup->use_account(new_email, new_password);
  }
}

// Builds a dialog with one button per website page from the table below; a new page needs only a
// new row there.
void Launcher::open_online_page(QWidget* parent) {
  auto* dialog = new DialogWindow(parent != nullptr ? parent : this, QStringLiteral("Website Links"), *this);
  dialog->setObjectName(QStringLiteral("website_links_dialog"));
  auto* frame = new QVBoxLayout(dialog);
  frame->setContentsMargins(18, 18, 18, 18);
  frame->setSpacing(0);
  frame->addWidget(make_header(QStringLiteral("Website Links"), DIALOG_HEADER_POINTS, dialog));
  auto* paragraph = make_paragraph(QStringLiteral("Open one of the Ostravel website pages."), 360, dialog);
  frame->addWidget(padded(paragraph, QMargins(0, 10, 0, 12), Qt::AlignLeft));

  const std::pair<const char*, std::string_view> links[] = {
      {"ACCOUNT MANAGEMENT", DEFAULT_ACCOUNT_MANAGEMENT_URL},
      {"ONLINE PLAYERS", DEFAULT_ONLINE_URL},
      {"CLANS", DEFAULT_CLANS_URL},
  };
  bool first = true;
  for (const auto& [caption, url] : links) {
    // The gap goes between buttons, so none is added before the first.
    if (!first) {
      frame->addSpacing(8);
    }
    first = false;
    auto* button = make_play_button(caption, dialog);
    // The handler keeps its own copy of the address, as the table and loop variables are gone by
    // the time of a click.
    connect(button, &QPushButton::clicked, dialog, [this, address = std::string(url)] {
      // Calling an empty std::function would throw, so without an opener set the click does
      // nothing.
      if (environment().open_url) {
        environment().open_url(address);
      }
    });
    frame->addWidget(button);
  }

  auto* close_button = make_play_button("Close", dialog);
  frame->addLayout(right_aligned_row(close_button, 14));
  connect(close_button, &QPushButton::clicked, dialog, &DialogWindow::request_close);

  dialog->finish_layout();
  dialog->show();
}

}  // namespace tallemor

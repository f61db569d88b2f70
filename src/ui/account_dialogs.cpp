// Password reset, account settings and website links.

#include "email_address.h"
#include "launcher.h"
#include "message_boxes.h"
#include "text.h"

namespace tallemor {

void Launcher::request_password_reset() {
  const std::string email = trim_whitespace(account_email_var.get());
  if (!looks_like_email(email)) {
    message_boxes().warning(this, "Missing email", "Enter your account email first.");
    return;
  }
  // TODO(account-dialogs): confirmation and the reset request.
}

void Launcher::open_account_settings(QWidget* /*parent*/) {
  const std::string email = trim_whitespace(account_email_var.get());
  if (email.empty()) {
    message_boxes().warning(this, "Missing email", "Please enter your account email.");
    return;
  }
  if (pw_var.get().empty()) {
    message_boxes().warning(this, "Missing password", "Please enter your current account password.");
    return;
  }
  // TODO(account-dialogs): the dialog.
}

void Launcher::open_change_password() { open_account_settings(); }

void Launcher::open_online_page() {
  // TODO(account-dialogs): the dialog.
}

}  // namespace tallemor

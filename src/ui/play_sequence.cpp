// PLAY: from the character window to a running client.

#include <system_error>

#include "character_window.h"
#include "install_paths.h"
#include "launcher.h"
#include "message_boxes.h"

namespace tallemor {

void CharacterWindow::do_play() {
  const auto selected = get_selected();
  if (!selected) {
    launcher_.message_boxes().warning(this, "Missing character", "Choose a character to play.");
    return;
  }
  // Copies: this window is on its way out once close_popup() has run.
  const std::string play_email = email;
  const std::string play_password = password;
  const std::string name = selected->name;
  Launcher& main_window = launcher_;
  close_popup();
  main_window.launch_character(play_email, play_password, name);
}

void Launcher::launch_character(const std::string& /*email*/, const std::string& /*password*/,
                                const std::string& /*char_name*/) {
  const auto client = _resolve_qorvex_path(base_dir());
  std::error_code error;
  if (!std::filesystem::exists(client, error)) {
    message_boxes().error(this, "Missing executable", "qorvex.exe is no longer present.");
    return;
  }
  // TODO(play): update check, settings save and client start.
}

}  // namespace tallemor

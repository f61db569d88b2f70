// PLAY: from the character window to a running client. Update problems never
// keep the player out of the game: they are shown once and the client starts
// with the local files.

#include <system_error>

#include <QCoreApplication>

#include "blocking_call.h"
#include "character_window.h"
#include "client_command.h"
#include "client_runner.h"
#include "defaults.h"
#include "download_limit.h"
#include "error_log.h"
#include "errors.h"
#include "install_paths.h"
#include "launcher.h"
#include "message_boxes.h"
#include "options.h"
#include "update_check.h"
#include "update_progress_window.h"

namespace tallemor {

namespace {

std::string or_default(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

std::string wine_needed_text(const WineNeededError& missing) {
  std::string text = std::string(CLIENT_EXECUTABLE_NAME) +
                     " is a Windows program. On this system it runs through Wine, ";
  if (missing.runner_was_configured()) {
    text += "and the runner \"" + missing.runner() + "\" named by wineCommand in launcher.properties was not found.";
  } else {
    text += "which is not installed.";
  }
  text +=
      "\n\nInstall Wine (for example: sudo apt install wine) and press PLAY again, or name another runner with "
      "wineCommand in launcher.properties.";
  return text;
}

void process_pending_display_updates() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The busy cursor over the main window while it exists, whatever way the
// update ends.
class BusyCursor {
 public:
  explicit BusyCursor(QWidget& window) : window_(window) {
    window_.setCursor(Qt::WaitCursor);
    process_pending_display_updates();
  }
  ~BusyCursor() {
    window_.unsetCursor();
    process_pending_display_updates();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  QWidget& window_;
};

}  // namespace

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

void Launcher::launch_character(const std::string& email, const std::string& password,
                                const std::string& char_name) {
  try {
    // 1. The client may have gone since the launcher started.
    const auto client = _resolve_qorvex_path(base_dir());
    std::error_code error;
    if (!std::filesystem::exists(client, error)) {
      message_boxes().error(this, "Missing executable", "qorvex.exe is no longer present.");
      return;
    }

    // 2. to 4. The update runs on a worker thread: the windows keep
    // repainting and the progress window shows how far it is. The progress
    // window and the busy cursor are gone before any message box.
    UpdateResult result;
    {
      BusyCursor busy(*this);
      UpdateProgressWindow progress_window(*this);
      const std::uint32_t limit = download_limit();
      progress_window.show_download_limit(limit);
      process_pending_display_updates();
      try {
        const UpdatePreferences preferences{download_limit_bytes(limit)};
        result = run_blocking_call([&] {
          return check_and_apply_update(base_dir(), &progress_window.progress(), environment_.update_seams,
                                        preferences);
        });
      } catch (...) {
        log_failure(current_failure_report());
        result = UpdateResult{false, "The Dropbox update check failed. Continuing with the local game files."};
      }
    }

    // 5. Only problems are worth a box; a successful update goes unmentioned,
    // and so does one the player skipped.
    if (!result.skipped && !result.message.empty() && !result.ok) {
      message_boxes().warning(this, "Update Status", result.message);
    }

    // 6. to 8. The launch request.
    LaunchRequest request;
    request.client_path = client;
    request.character_name = char_name;
    request.password = password;
    request.resolution = checked_resolution(res_var.get());
    request.option_mask = compute_option_mask();
    request.server_host = or_default(server_host_var.get(), DEFAULT_SERVER_HOST);
    request.server_port = or_default(server_port_var.get(), DEFAULT_SERVER_PORT);
    request.protocol = or_default(protocol_var.get(), DEFAULT_PROTOCOL_VERSION);
    request.windowed = windowed_var.get();
    request.runner = _client_runner(base_dir());

    // 9. The settings are on disk before the client starts. A settings file
    // that can't be written (a scanner holds it, the folder is read-only)
    // costs the player a warning, never the game.
    save_current_config_or_warn(email, this,
                                "The game starts, but the launcher could not save its settings. They stay in effect "
                                "until the launcher closes.",
                                true);

    // 10. The client runs on its own; the launcher stays open.
    if (environment_.start_client) {
      environment_.start_client(request);
    } else {
      start_client(request);
    }
  } catch (const WineNeededError& missing) {
    // Not a crash: the player's system lacks a piece, and can get it.
    message_boxes().warning(this, "Wine Needed", wine_needed_text(missing));
  } catch (...) {
    const auto log = log_failure(current_failure_report());
    message_boxes().error(this, "Launcher Error", crash_text(log, base_dir() / LAUNCHER_ERROR_LOG));
  }
}

}  // namespace tallemor

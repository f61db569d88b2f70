// The launcher's entry point: builds the main window and runs the event loop
// until the player closes it. With --repair it repairs the installation under
// the progress window instead, prints the one-line result and exits 0 when the
// installation holds the archive's content, 1 otherwise.

#include <cstring>
#include <iostream>

#include <QApplication>

#include "defaults.h"
#include "command_line_output.h"
#include "error_log.h"
#include "font_warm_up.h"
#include "install_paths.h"
#include "launcher.h"
#include "message_boxes.h"
#include "repair_run.h"
#include "set_aside.h"

int main(int argc, char** argv) {
  // The font configuration and the settings are read while the toolkit starts.
  const tallemor::FontWarmUp font_warm_up;
  auto environment = tallemor::LauncherEnvironment::production();
  // A repair from the command line needs no settings and no passwords.
  const bool repair = argc == 2 && std::strcmp(argv[1], "--repair") == 0;
  if (!repair) environment.read_settings_ahead();

  QApplication app(argc, argv);
  // The main window is hidden while the character window is open; only
  // closing the main window ends the run.
  QApplication::setQuitOnLastWindowClosed(false);

  if (repair) {
    tallemor::reach_parent_console();
    const auto result = tallemor::run_repair_with_progress(nullptr, environment.base_dir, environment.icon_path(), 0);
    std::cout << (result.skipped ? std::string("Repair skipped.") : result.message) << std::endl;
    return result.ok ? 0 : 1;
  }

  std::unique_ptr<tallemor::Launcher> launcher;
  try {
    launcher = std::make_unique<tallemor::Launcher>(environment);
  } catch (...) {
    // A failure while starting (say, an unreadable properties file) is
    // reported like any other instead of ending the program without a word.
    const auto usual_log = environment.base_dir / tallemor::LAUNCHER_ERROR_LOG;
    const auto log = tallemor::_append_error_log_to(usual_log, tallemor::current_failure_report());
    environment.message_boxes->error(nullptr, "Launcher Error", tallemor::crash_text(log, usual_log));
    return 1;
  }
  if (!launcher->is_ready()) {
    return 1;
  }
  QObject::connect(launcher.get(), &tallemor::Launcher::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  launcher->show();
  // What the last update renamed aside while this launcher's files ran; this
  // run uses the new ones.
  try {
    tallemor::remove_files_set_aside(tallemor::_resolve_install_paths(environment.base_dir).first);
  } catch (...) {
    // Tried again at the next start.
  }
  return QApplication::exec();
}

/*
 * Starts the client on POSIX systems, either directly or, for a Windows program, with a runner put
 * in front of its command line. Both routes end in the same spawn call with a filtered copy of the
 * launcher's environment.
 */
#include "client_command.h"
#include "client_environment.h"
#include "errors.h"
#include "process_spawn_posix.h"
#include "program_lookup.h"
#include "text.h"
#include "windows_program.h"

extern char** environ;

namespace tallemor {

namespace {

constexpr const char* DEFAULT_RUNNER = "wine";

std::vector<std::string> launcher_environment() {
  std::vector<std::string> entries;
  // The environ array ends with a null pointer and carries no count.
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace

void launch_client_process(std::vector<std::string> arguments, const std::filesystem::path& working_dir,
                           const ClientRunner& runner) {
  // Both maps stay empty for a native client, which then gets the filtered environment with
  // nothing added.
  std::map<std::string, std::string> additions;
  std::map<std::string, std::string> defaults;
  if (!arguments.empty() && is_windows_program(path_from_utf8(arguments.front()))) {
    const bool configured = !runner.command.empty();
    const std::string wanted = configured ? runner.command : DEFAULT_RUNNER;
    auto found = find_program(wanted);
    if (!found) {
      throw WineNeededError("Cannot start \"" + arguments.front() + "\": it is a Windows program and the runner \"" +
                                wanted + "\" was not found.",
                            wanted, configured);
    }
    // The runner first, then exactly the command line the client would get.
    arguments.insert(arguments.begin(), path_to_utf8(*found));
    // As an addition, this overrides an inherited WINEPREFIX, whereas WINEDEBUG below is a default
    // and yields to a value already set.
    if (!runner.wine_prefix.empty()) additions["WINEPREFIX"] = runner.wine_prefix;
    // Wine's own diagnostics only fill the player's terminal.
    defaults["WINEDEBUG"] = "-all";
  }
  spawn_detached_with_environment(arguments, working_dir,
                                  client_environment(launcher_environment(), additions, defaults));
}

}  // namespace tallemor

#include "client_command.h"

namespace tallemor {

// Windows runs the client itself; the runner is for other systems.
void launch_client_process(std::vector<std::string> arguments, const std::filesystem::path& working_dir,
                           const ClientRunner&) {
  spawn_detached(arguments, working_dir);
}

}  // namespace tallemor

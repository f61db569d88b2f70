#pragma once
// The command line of the game client and its start.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tallemor {

// How a client that is a Windows program starts on a system that isn't
// Windows: through Wine or another runner of the player's choosing.
struct ClientRunner {
  // A program path, or a name looked up on PATH; empty: "wine" on PATH.
  std::string command;
  // Exported as WINEPREFIX to the client only; empty: the runner's default.
  std::string wine_prefix;
};

struct LaunchRequest {
  std::filesystem::path client_path;
  std::string character_name;
  std::string password;
  std::string server_host;
  std::string server_port;
  std::string protocol;
  std::int64_t option_mask = 0;
  std::string resolution;
  bool windowed = true;
  ClientRunner runner;
};

// Every argument, the client path first.
std::vector<std::string> build_client_arguments(const LaunchRequest& request);

// Starts the client detached in its own folder, without a shell, and returns
// at once. Throws ClientStartError naming the path and the reason.
void start_client(const LaunchRequest& request);

// Platform part: starts `arguments` (program first) in `working_dir` without
// waiting; throws ClientStartError when the process can't be created.
void spawn_detached(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir);

// Platform part: starts the client's command line (client path first) in
// `working_dir`. Elsewhere than on Windows, a client that is a Windows program
// goes through `runner`; WineNeededError when no runner can be found.
void launch_client_process(std::vector<std::string> arguments, const std::filesystem::path& working_dir,
                           const ClientRunner& runner);

}  // namespace tallemor

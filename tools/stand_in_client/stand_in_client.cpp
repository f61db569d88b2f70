// Stands in for the game client: appends one JSON line
// {"cwd": ..., "args": [...], "env": {...}} per start to the file named by
// TALLEMOR_STAND_IN_RECORD, or to "qorvex_arguments.jsonl" in its working
// folder, and prints its arguments. "env" holds those of a few variables that
// matter to how the client was started which are set.
// With TALLEMOR_STAND_IN_WAIT_FOR naming a file, it first waits (at most a
// minute) until that file exists, so a test can see that nobody waits for it.

#include "command_line.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

std::string utf8(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path record_path() {
  if (auto named = environment_text("TALLEMOR_STAND_IN_RECORD")) return from_utf8(*named);
  return std::filesystem::current_path() / "qorvex_arguments.jsonl";
}

void wait_for_release() {
  auto release = environment_text("TALLEMOR_STAND_IN_WAIT_FOR");
  if (!release) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(from_utf8(*release)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = command_line_arguments(argc, argv);
  wait_for_release();
  nlohmann::json environment = nlohmann::json::object();
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "QT_QPA_PLATFORM", "LD_PRELOAD"}) {
    if (auto value = environment_text(name)) environment[name] = *value;
  }
  nlohmann::json record = {
      {"cwd", utf8(std::filesystem::current_path())}, {"args", arguments}, {"env", environment}};
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  auto path = record_path();
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << '\n';
  out.close();
  if (!out) {
    std::cerr << "stand_in_client: cannot write " << utf8(path) << '\n';
    return 1;
  }

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::cout << "argv[" << i << "] = " << arguments[i] << '\n';
  }
  return 0;
}

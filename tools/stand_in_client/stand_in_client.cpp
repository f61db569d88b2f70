// Stands in for the game client: appends one JSON line {"cwd": ..., "args": [...]}
// per start to the file named by TALLEMOR_STAND_IN_RECORD, or to
// "qorvex_arguments.jsonl" in its working folder, and prints its arguments.

#include "command_line.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

std::string utf8(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path record_path() {
  const char* named = std::getenv("TALLEMOR_STAND_IN_RECORD");
  if (named != nullptr && *named != '\0') {
    auto text = std::string(named);
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  }
  return std::filesystem::current_path() / "qorvex_arguments.jsonl";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = command_line_arguments(argc, argv);
  nlohmann::json record = {{"cwd", utf8(std::filesystem::current_path())}, {"args", arguments}};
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

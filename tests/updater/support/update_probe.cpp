// A launcher process reduced to its update: runs the update check for the
// launcher folder given as its argument and prints the progress texts and the
// result, one per line. The kill tests start it, kill it half-way and start
// it again.
#include <cstdio>
#include <exception>
#include <string>

#include "update_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: update_probe <launcher folder>\n");
    return 2;
  }
  tallemor::UpdateProgress progress;
  progress.on_text = [](const std::string& text) {
    std::printf("progress: %s\n", text.c_str());
    std::fflush(stdout);
  };
  try {
    const auto result = tallemor::check_and_apply_update(argv[1], &progress);
    std::printf("result: %s %s\n", result.ok ? "on" : "off", result.message.c_str());
    return 0;
  } catch (const std::exception& failure) {
    std::printf("failure: %s\n", failure.what());
    return 1;
  }
}

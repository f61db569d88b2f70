// A small web server for the demo's update:
//   tallemor-update-server --root FOLDER [--port N] [--rate BYTES_PER_SECOND]
// Serves the files below FOLDER on 127.0.0.1 (a free port without --port) and
// prints the address they are published at.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "folder_server.h"

namespace {

int usage() {
  std::cerr << "usage: tallemor-update-server --root FOLDER [--port N] [--rate BYTES_PER_SECOND]\n";
  return 2;
}

bool read_number(const char* text, unsigned long long limit, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *end == '\0' && value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  unsigned long long port = 0;
  unsigned long long rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      if (!read_number(argv[++i], 65535, port)) return usage();
    } else if (arg == "--rate" && i + 1 < argc) {
      if (!read_number(argv[++i], 1ULL << 40, rate)) return usage();
    } else {
      return usage();
    }
  }
  if (root.empty()) return usage();

  try {
    tallemor::update_server::FolderServer server(root, rate);
    server.start(static_cast<int>(port));
    std::cout << "Update server publishing " << root << "\n"
              << "baseUrl=" << server.base_url() << "/" << std::endl;
    server.wait();
  } catch (const std::exception& failure) {
    std::cerr << "tallemor-update-server: " << failure.what() << std::endl;
    return 1;
  }
  return 0;
}

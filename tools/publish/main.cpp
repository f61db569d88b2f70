// tallemor_publish: the release side of signed updates.
//   keygen  makes a signing key pair (minisign's file formats)
//   pack    packs a folder into a signed release archive
//   verify  checks an archive the way the launcher does
//   diff    what a player on one release fetches to reach another

#include <exception>
#include <iostream>

#include "command_options.h"
#include "commands.h"
#include "program_arguments.h"

namespace {

constexpr const char* USAGE =
    "usage:\n"
    "  tallemor_publish keygen --public-key PUB --secret-key SEC [--no-password]\n"
    "  tallemor_publish pack SOURCE_FOLDER ARCHIVE --version TEXT --sequence N --secret-key SEC\n"
    "                        [--expires-days D] [--channel NAME] [--previous OLD.zip]\n"
    "  tallemor_publish verify ARCHIVE --public-key PUB [--public-key PUB ...]\n"
    "  tallemor_publish diff OLD.zip NEW.zip\n"
    "A password is read from the terminal, or as one line of standard input when\n"
    "that is not a terminal. --public-key takes a .pub file or the key's base64 line.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all = program_arguments(argc, argv);
  if (all.size() < 2) {
    std::cerr << USAGE;
    return 2;
  }
  const std::string& command = all[1];
  const std::vector<std::string> arguments(all.begin() + 2, all.end());
  try {
    if (command == "keygen") return run_keygen(arguments);
    if (command == "pack") return run_pack(arguments);
    if (command == "verify") return run_verify(arguments);
    if (command == "diff") return run_diff(arguments);
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << USAGE;
      return 0;
    }
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& error) {
    std::cerr << "tallemor_publish " << command << ": " << error.what() << "\n" << USAGE;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tallemor_publish " << command << ": " << error.what() << "\n";
    return 1;
  }
}

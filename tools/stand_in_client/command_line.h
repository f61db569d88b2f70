#pragma once
// What the stand-in reads from its start, as UTF-8 texts (one file per platform).

#include <optional>
#include <string>
#include <vector>

// The program's arguments, argv[0] first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// An environment variable's value; nothing when unset or empty.
std::optional<std::string> environment_text(const char* name);

#pragma once
// The program's arguments as UTF-8 texts, argv[0] first (one file per platform).

#include <string>
#include <vector>

std::vector<std::string> command_line_arguments(int argc, char** argv);

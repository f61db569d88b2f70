#pragma once
// The program's arguments as UTF-8 text, whatever the platform's own encoding.

#include <string>
#include <vector>

std::vector<std::string> program_arguments(int argc, char** argv);

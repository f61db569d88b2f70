#include "command_line.h"

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

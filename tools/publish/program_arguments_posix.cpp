#include "program_arguments.h"

// Arguments are bytes as given, UTF-8 on any current system.
std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

#pragma once
// The program's commands; each takes the arguments after its name and returns
// the exit status. They throw UsageError for a command line of the wrong
// shape and other exceptions for failures.

#include <string>
#include <vector>

int run_keygen(const std::vector<std::string>& arguments);
int run_pack(const std::vector<std::string>& arguments);
int run_verify(const std::vector<std::string>& arguments);
int run_diff(const std::vector<std::string>& arguments);

#pragma once
// Finding a program the way a shell would, without a shell.

#include <filesystem>
#include <optional>
#include <string>

namespace tallemor {

// `command` itself when it holds a "/" (a path), else the first folder of
// PATH holding an executable file of that name. Nothing when there is none.
std::optional<std::filesystem::path> find_program(const std::string& command);

}  // namespace tallemor

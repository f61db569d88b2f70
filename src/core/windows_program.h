#pragma once
// Recognising a Windows program by its contents, whatever its name.

#include <filesystem>
#include <string_view>

namespace tallemor {

// Whether `header` (a file's first bytes, at least up to its PE signature)
// starts a Windows executable: the "MZ" stub whose offset at 0x3C points at
// the "PE\0\0" signature.
bool is_windows_program_header(std::string_view header);

// Whether the file is a Windows executable; false for anything unreadable.
bool is_windows_program(const std::filesystem::path& file);

}  // namespace tallemor

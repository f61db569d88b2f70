#pragma once
// The rules a member's name must pass on every platform, so an archive is
// refused everywhere or nowhere: names Windows can't take, and names the
// launcher keeps for itself.

#include <optional>
#include <string>

namespace tallemor {

// Why a member's name can't be a file or folder name on Windows, the
// platform the archive is published for (a reserved device name such as
// "aux.txt", a character such as ":", a trailing dot or space, a part too
// long for the update's temporary file); nothing when it can. Checked on every
// platform so an archive is refused everywhere or nowhere.
std::optional<std::string> unusable_name_reason(const std::string& relative_name);

// Why a member's name would land on, or below, a name the launcher keeps for
// itself: the update markers, the installed-files record, the record of
// installed releases, the update lock and the set-aside list (with their
// temporary files), and any "*.update_tmp" copy or "*.launcher_old" file,
// which the clean-up after a killed update deletes. Judged on every part of
// the name, wherever it lies and folding case as Windows does, so no link or
// other folder can bring such a member onto the launcher's own files. Nothing
// when the name is free.
std::optional<std::string> reserved_name_reason(const std::string& relative_name);

// "C:/..." or "C:\...": a name Windows reads as a path on another drive.
bool is_drive_absolute(const std::string& relative_name);

}  // namespace tallemor

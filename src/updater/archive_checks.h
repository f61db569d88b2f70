#pragma once
// Whether an archive can be applied whole, judged from its central directory
// and the installation before the first file is replaced: a member found
// unwritable only when its turn came would leave the installation half old,
// half new, and every later update would stop at the same place.

#include <optional>
#include <string>

#include "safe_extract.h"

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

// Throws ArchiveRefused, "'{member}' ..." for the first offending member in
// archive order, when a member would be written but can't be: its compression
// method is not supported, it is encrypted, its name is unusable, it names the
// same file as an earlier member (after normalising, folding case as Windows
// does, or through a link), it is a file where the archive or the installation
// has a folder of that name (or the other way round). Names and links leading
// out were judged while planning (plan.first_refusal).
void refuse_unwritable_members(const ExtractionPlan& plan);

}  // namespace tallemor

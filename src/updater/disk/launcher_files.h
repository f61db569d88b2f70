#pragma once
// The names of the files the launcher keeps beside the game's own. Together
// here because an archive member may never land on one (name_rules.h): a new
// file of the launcher's is reserved by being added to this list.

namespace tallemor {

// Ends the temporary copy written beside each destination.
inline constexpr const char* UPDATE_TEMP_SUFFIX = ".update_tmp";
// The installed-files record, kept beside the update markers.
inline constexpr const char* INSTALLED_FILES_RECORD = ".launcher_installed_files.txt";
// Holds the highest release sequence this installation has applied; an older
// release is refused (a rollback).
inline constexpr const char* UPDATER_SEQUENCE_MARKER = ".launcher_release_sequence.txt";
// In the installation root while an update runs.
inline constexpr const char* INSTALLATION_LOCK_FILE = ".launcher_update.lock";
// Lists, in the installation's root, what was renamed aside and not yet deleted.
inline constexpr const char* SET_ASIDE_RECORD = ".launcher_set_aside.txt";
// Ends the name a running file is renamed aside to.
inline constexpr const char* SET_ASIDE_SUFFIX = ".launcher_old";

}  // namespace tallemor

#pragma once
// Whether a file is mapped as code by this very process: the launcher's own
// program and the libraries and plugins it has loaded (one file per platform).

#include <filesystem>

namespace tallemor {

// True when `path` is the same file as this process's program or one of its
// loaded modules. Windows refuses to replace such a file while it runs but
// lets it be renamed; elsewhere a running file can be replaced, so it is
// always false there.
bool is_loaded_by_this_process(const std::filesystem::path& path);

}  // namespace tallemor

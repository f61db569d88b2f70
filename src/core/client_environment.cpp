/*
 * Filters the launcher's environment entry by entry, then appends the additions and last the
 * defaults. The order matters: inherited entries that an addition replaces are dropped during the
 * filtering, and defaults are checked against the finished result, so an inherited value or an
 * addition wins over a default.
 */
#include "client_environment.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tallemor {

namespace {

constexpr std::array<std::string_view, 3> LAUNCHER_ONLY_VARIABLES{"QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                                                  "QT_PLUGIN_PATH"};
constexpr std::array<std::string_view, 5> SANITIZER_RUNTIMES{"libasan", "libubsan", "libtsan", "liblsan",
                                                             "libclang_rt."};

// An entry without an equals sign counts as a name in full.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool is_sanitizer_runtime(std::string_view library) {
  // For a bare file name find_last_of gives npos, and adding 1 wraps to 0, so the whole text is
  // compared.
  std::string_view file = library.substr(library.find_last_of('/') + 1);
  return std::any_of(SANITIZER_RUNTIMES.begin(), SANITIZER_RUNTIMES.end(),
                     [&](std::string_view prefix) { return file.starts_with(prefix); });
}

// LD_PRELOAD lists libraries separated by colons or spaces.
std::string without_sanitizer_runtimes(std::string_view preload) {
  std::string kept;
  std::size_t start = 0;
  // Doubled, leading or trailing separators yield empty pieces, which are skipped. For example,
  // "/usr/lib/libasan.so.8:/opt/overlay.so libubsan.so.1" becomes "/opt/overlay.so"; kept pieces
  // are always joined with colons.
  while (start <= preload.size()) {
    std::size_t end = preload.find_first_of(": ", start);
    if (end == std::string_view::npos) end = preload.size();
    std::string_view library = preload.substr(start, end - start);
    if (!library.empty() && !is_sanitizer_runtime(library)) {
      if (!kept.empty()) kept += ':';
      kept += library;
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

std::vector<std::string> client_environment(const std::vector<std::string>& launcher_environment,
                                            const std::map<std::string, std::string>& additions,
                                            const std::map<std::string, std::string>& defaults) {
  std::vector<std::string> environment;
  for (const std::string& entry : launcher_environment) {
    std::string_view name = name_of(entry);
    // Skipping names found in additions keeps the later append from creating a second entry for
    // the same variable.
    if (std::find(LAUNCHER_ONLY_VARIABLES.begin(), LAUNCHER_ONLY_VARIABLES.end(), name) !=
            LAUNCHER_ONLY_VARIABLES.end() ||
        additions.contains(std::string(name))) {
      continue;
    }
    // The size check makes sure there is an equals sign to step over before the value is taken.
    if (name == "LD_PRELOAD" && entry.size() > name.size()) {
      std::string kept = without_sanitizer_runtimes(std::string_view(entry).substr(name.size() + 1));
      // When no library remains, the variable is left out instead of being set to an empty value.
      if (!kept.empty()) environment.push_back("LD_PRELOAD=" + kept);
      continue;
    }
    environment.push_back(entry);
  }
  for (const auto& [name, value] : additions) environment.push_back(name + "=" + value);
  for (const auto& entry : defaults) {
    const std::string& name = entry.first;
    bool present = std::any_of(environment.begin(), environment.end(),
                               [&](const std::string& existing) { return name_of(existing) == name; });
    if (!present) environment.push_back(name + "=" + entry.second);
  }
  return environment;
}

}  // namespace tallemor

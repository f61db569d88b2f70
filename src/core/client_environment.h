#pragma once
// The environment a started client sees: the launcher's own, less what only
// concerns the launcher.

#include <map>
#include <string>
#include <vector>

namespace tallemor {

// `launcher_environment` as "NAME=value" entries, without the Qt platform and
// plugin settings the launcher was started with and without sanitizer
// runtimes in LD_PRELOAD (other preloads, such as game overlays, stay);
// then every entry of `additions` set, and every entry of `defaults` that the
// result doesn't have yet.
std::vector<std::string> client_environment(const std::vector<std::string>& launcher_environment,
                                            const std::map<std::string, std::string>& additions,
                                            const std::map<std::string, std::string>& defaults);

}  // namespace tallemor

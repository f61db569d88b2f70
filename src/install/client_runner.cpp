/*
 * Picks the program and prefix for the client from the launcher's properties: each value is looked
 * up, then expanded.
 */
#include "client_runner.h"

#include "properties.h"

namespace tallemor {

namespace {

std::string expanded_property(const Properties& properties, std::string_view key) {
  auto it = properties.find(key);
  if (it == properties.end()) return std::string();
  // Expansion yields nothing for an empty value, so an absent key and an empty one both end as "".
  return _expand_config_path(it->second).value_or(std::string());
}

}  // namespace

ClientRunner _client_runner(const std::filesystem::path& base_dir) {
  const Properties properties = _load_launcher_properties(base_dir);
  ClientRunner runner;
  runner.command = expanded_property(properties, "wineCommand");
  runner.wine_prefix = expanded_property(properties, "winePrefix");
  return runner;
}

}  // namespace tallemor

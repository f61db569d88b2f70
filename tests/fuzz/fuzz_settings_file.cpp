// The per-user settings file as the launcher reads it: arbitrary text loads
// without failing, and saving what was loaded then loading again gives the
// same settings.

#include <filesystem>

#include "clean_name.h"
#include "credential_store.h"
#include "fuzz_check.h"
#include "scratch_folder.h"
#include "settings.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

fuzzing::ScratchFolder* scratch = nullptr;

// The file keeps the first `at_most` names as they are; reading cleans them
// again, and one that cleans to nothing (a loaded "(,)") is dropped then
// without a later name taking its place.
std::vector<std::string> cleaned(const std::vector<std::string>& names, std::size_t at_most) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size() && i < at_most; ++i) {
    std::string clean = clean_name(names[i]);
    if (!clean.empty()) out.push_back(std::move(clean));
  }
  return out;
}

std::map<std::string, std::string> cleaned(const std::map<std::string, std::string>& passwords) {
  std::map<std::string, std::string> out;
  for (const auto& [account, password] : passwords) {
    std::string clean = clean_name(account);
    if (!clean.empty() && !password.empty()) out[clean] = password;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = new fuzzing::ScratchFolder("tallemor_fuzz_settings_");
  std::atexit([] { delete scratch; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path config = scratch->path() / ".tallemor_launcher.ini";
  const fs::path log = scratch->path() / "launcher_error.log";
  fs::remove(log);
  {
    std::FILE* file = std::fopen(config.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
  }

  MemoryCredentialStore store;
  const SettingsRecord first = load_config(config, store, log);  // never throws
  FUZZ_CHECK(first.option_states == option_states_from_mask(first.option_mask));
  fs::remove(log);

  save_config(config, store, log, first.recent, first.recent_email, first.option_mask, first.resolution,
              first.windowed, first.server_host, first.server_port, first.protocol, first.saved_passwords,
              first.download_limit);
  const SettingsRecord second = load_config(config, store, log);
  // What the launcher wrote reads back without a logged failure.
  FUZZ_CHECK(!fs::exists(log));
  FUZZ_CHECK(second.option_mask == first.option_mask);
  FUZZ_CHECK(second.resolution == first.resolution);
  FUZZ_CHECK(second.windowed == first.windowed);
  FUZZ_CHECK(second.download_limit == first.download_limit);
  FUZZ_CHECK(second.protocol == first.protocol);
  FUZZ_CHECK(second.recent == cleaned(first.recent, 5));
  FUZZ_CHECK(second.recent_email == clean_name(first.recent_email));
  FUZZ_CHECK(second.saved_passwords == cleaned(first.saved_passwords));
  return 0;
}

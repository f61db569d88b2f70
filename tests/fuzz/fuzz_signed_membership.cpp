// The entries a signed release may hold beyond its listed files: an archive of
// any bytes whose manifest member (its signature aside) passes the membership
// checks creates, when extracted against that manifest, nothing but the
// listed files and the folders they lie in. Whatever else it holds, reserved
// names and folder entries included, is refused or written nowhere.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "member_names.h"
#include "member_name_key.h"
#include "release_archive.h"
#include "safe_extract.h"
#include "scratch_folder.h"
#include "text.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

fuzzing::ScratchFolder* scratch = nullptr;

fs::path root() { return scratch->path() / "root"; }
fs::path archive() { return scratch->path() / "release.zip"; }

std::optional<ReleaseManifest> manifest_of(const ZipReader& zip) {
  for (std::uint64_t index = 0; index < zip.member_count(); ++index) {
    if (zip.member_name(index) != MANIFEST_MEMBER || zip.member_stat(index).size > (1u << 20)) continue;
    std::string text;
    ZipMemberReader reader = zip.open_member(index);
    char buffer[4096];
    while (const std::size_t got = reader.read(buffer, sizeof(buffer))) text.append(buffer, got);
    return parse_release_manifest(text);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = new fuzzing::ScratchFolder("tallemor_fuzz_signed_");
  std::atexit([] { delete scratch; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::remove_all(root());
  fs::create_directories(root());
  {
    std::FILE* file = std::fopen(archive().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
  }
  std::optional<ReleaseManifest> manifest;
  try {
    const ZipReader zip(archive());
    manifest = manifest_of(zip);
    if (!manifest || !membership_problems(zip, *manifest).empty()) return 0;
    const ExtractionPlan plan = plan_extraction(zip, root(), nullptr, &*manifest);
    ExtractionWatch watch;
    watch.flush = [](const fs::path&, const std::vector<fs::path>&) {};
    extract_planned(zip, plan, nullptr, {}, {}, watch);
  } catch (const ArchiveError&) {
  } catch (const ManifestError&) {
  } catch (const fs::filesystem_error&) {
  }
  if (!manifest) return 0;

  // What the signature covers: each listed file and the folders above it.
  std::set<std::string> covered;
  for (const auto& entry : manifest->files) {
    auto relative = normalize_member_path(member_relative_name(entry.name));
    if (!relative) continue;
    covered.insert(*relative);
    for (auto slash = relative->rfind('/'); slash != std::string::npos && slash > 0;
         slash = relative->rfind('/', slash - 1)) {
      covered.insert(relative->substr(0, slash));
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    const std::string relative = path_to_utf8(entry.path().lexically_relative(root()));
    if (!covered.contains(relative)) {
      std::fprintf(stderr, "not covered by the manifest: %s\n", relative.c_str());
      FUZZ_CHECK(covered.contains(relative));
    }
  }
  return 0;
}

// Archive member names: their normalisation, the key two names are compared
// by, and where they may land below the installation root. A resolved
// destination is never outside the root.

#include <filesystem>

#include "fuzz_check.h"
#include "member_destination.h"
#include "member_name_key.h"
#include "scratch_folder.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

// <scratch>/root holds folders, a file and links leading out of it, back to
// itself and round in a circle; <scratch>/outside must stay out of reach.
struct Layout {
  fuzzing::ScratchFolder scratch{"tallemor_fuzz_destination_"};
  fs::path root = scratch.path() / "root";

  Layout() {
    fs::create_directories(root / "a" / "b");
    fs::create_directories(scratch.path() / "outside");
    fs::create_directories(scratch.path() / "root-old");
    std::FILE* file = std::fopen((root / "file").c_str(), "w");
    if (file) std::fclose(file);
    fs::create_directory_symlink(scratch.path() / "outside", root / "escape");
    fs::create_directory_symlink("..", root / "up");
    fs::create_directory_symlink("../../root-old", root / "a" / "sibling");
    fs::create_directory_symlink("b", root / "a" / "inside");
    fs::create_symlink("loop", root / "loop");
    fs::create_symlink("/", root / "system");
  }
};

Layout* layout = nullptr;

// What `resolve` gives, or why it threw.
template <typename Resolve>
std::optional<std::optional<fs::path>> outcome(Resolve resolve) {
  try {
    return resolve();
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  layout = new Layout();
  // Removes the scratch folder when libFuzzer ends the run.
  std::atexit([] { delete layout; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Member names reach the extraction as C strings.
  const std::string name(fuzzing::as_text(data, size).c_str());
  const std::string relative = member_relative_name(name);
  FUZZ_CHECK(relative.find('\\') == std::string::npos);
  FUZZ_CHECK(relative.empty() || relative.front() != '/');
  FUZZ_CHECK(member_relative_name(relative) == relative);

  // The name two members are compared by: no empty, "." or ".." parts left,
  // settled after one pass, and folding case twice folds no further.
  if (const auto normalized = normalize_member_path(relative)) {
    FUZZ_CHECK(normalize_member_path(*normalized) == *normalized);
    FUZZ_CHECK(normalized->empty() || (normalized->front() != '/' && normalized->back() != '/'));
    FUZZ_CHECK(normalized->find("//") == std::string::npos);
    for (std::string_view part : {"./", "../"}) FUZZ_CHECK(!normalized->starts_with(part));
    FUZZ_CHECK(*normalized != "." && *normalized != "..");
    FUZZ_CHECK(normalized->find("/./") == std::string::npos && normalized->find("/../") == std::string::npos);
    FUZZ_CHECK(!normalized->ends_with("/.") && !normalized->ends_with("/.."));
    // The resolver goes through each folder on the way as a step of its own.
    if (!normalized->empty()) {
      DestinationResolver resolver(layout->root);
      FUZZ_CHECK(outcome([&] { return resolver.resolve(*normalized); }) ==
                 outcome([&] { return resolve_member_destination(layout->root, *normalized); }));
    }
  }
  const std::string folded = fold_case(relative);
  FUZZ_CHECK(fold_case(folded) == folded);

  std::optional<fs::path> destination;
  try {
    destination = resolve_member_destination(layout->root, relative);
  } catch (const fs::filesystem_error&) {
    return 0;  // the extraction reports it as a file-system failure
  }
  if (!destination) return 0;

  FUZZ_CHECK(destination->is_absolute());
  FUZZ_CHECK(is_within(layout->root, *destination));
  for (const auto& part : *destination) FUZZ_CHECK(part != "." && part != "..");
  // Following links from the destination again still stays inside.
  std::error_code ec;
  const fs::path followed = fs::weakly_canonical(*destination, ec);
  if (!ec) FUZZ_CHECK(is_within(layout->root, followed));
  return 0;
}

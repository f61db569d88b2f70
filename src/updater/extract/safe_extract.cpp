#include "safe_extract.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <optional>
#include <thread>

#include "archive_checks.h"
#include "archive_entry.h"
#include "copy_pipeline.h"
#include "extraction_ledger.h"
#include "extraction_threads.h"
#include "flush_to_disk.h"
#include "install_paths.h"
#include "installed_files.h"
#include "long_path.h"
#include "member_destination.h"
#include "release_manifest.h"
#include "required_space.h"
#include "resolve_links.h"
#include "text.h"

namespace tallemor {

namespace {

// The files the update check reads to learn the installed build, by the
// member's normalised name ("./version.txt" too).
bool is_version_file(const PlannedMember& member) {
  if (member.action == PlannedMember::Action::Folder) return false;
  const std::string name = ascii_lower(member.relative);
  return name == "version.txt" || name == ascii_lower(CLIENT_FOLDER_NAME) + "/version.txt";
}

// Why the system could not create `destination`, if it couldn't: found now,
// before anything is written, rather than half-way. (Each name's own length
// is judged with the member's name, see archive_checks.h.)
std::optional<std::string> too_long_reason(const std::filesystem::path& destination) {
#ifdef _WIN32
  // Extended-length paths, less room for the "\\?\" and the temporary suffix.
  constexpr std::size_t LONGEST_PATH = 32767 - 32;
#else
  constexpr std::size_t LONGEST_PATH = 4095 - 16;
#endif
  if (destination.native().size() > LONGEST_PATH) return "would be a path longer than the system allows";
  return std::nullopt;
}

// Decides for each file member whether its destination holds its content
// already. A file the record doesn't vouch for is read whole (a repair reads
// every file), so the files are judged on several threads at once.
void judge_files(std::vector<PlannedMember>& members, const InstalledFiles& record, const std::atomic<bool>* cancel) {
  std::vector<PlannedMember*> files;
  for (auto& member : members) {
    if (member.action != PlannedMember::Action::Folder) files.push_back(&member);
  }
  std::vector<std::exception_ptr> failures(files.size());
  // Largest first, so no thread is left reading one large file after the others are done.
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, std::ranges::greater{}, [&](std::size_t i) { return files[i]->stat.size; });
  std::atomic<std::size_t> next{0};
  auto judge = [&] {
    for (std::size_t at = next++; at < files.size(); at = next++) {
      const std::size_t i = order[at];
      PlannedMember& member = *files[i];
      try {
        stop_if_cancelled(cancel);
        const auto kept = record.holds(member.relative, member.destination, member.stat.size, member.stat.crc,
                                       member.signed_hash(), cancel);
        member.action = kept ? PlannedMember::Action::Keep : PlannedMember::Action::Write;
        if (kept) member.kept = *kept;
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < std::min(extraction_workers(), files.size()); ++i) helpers.emplace_back(judge);
    judge();
  }
  // A skip wins over what the files it cut short would have said.
  stop_if_cancelled(cancel);
  // The first failure in archive order, as one by one.
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// The installation's version files, to be placed after every other file,
// and the others, in the order their bytes are best read.
std::pair<std::vector<const PlannedMember*>, std::vector<const PlannedMember*>> version_files_last(
    const ExtractionPlan& plan, const ExtractionWatch& watch) {
  std::vector<const PlannedMember*> version_files;
  std::vector<const PlannedMember*> others;
  for (const auto& member : plan.members) {
    (is_version_file(member) ? version_files : others).push_back(&member);
  }
  // Bytes arriving over the network come in the order they lie in the
  // archive; read out of that order, they would be fetched twice.
  if (watch.member_offset) {
    std::ranges::stable_sort(others, {}, [&](const PlannedMember* member) { return watch.member_offset(member->index); });
  }
  return {std::move(version_files), std::move(others)};
}

}  // namespace

const Blake2b256* PlannedMember::signed_hash() const {
  return signed_entry != nullptr ? &signed_entry->hash : nullptr;
}

ExtractionPlan plan_extraction(const ZipReader& zip, const std::filesystem::path& target_root,
                               const InstalledFiles* installed, const ReleaseManifest* manifest,
                               bool replace_folders, const std::atomic<bool>* cancel) {
  ExtractionPlan plan;
  plan.replace_folders = replace_folders;
  const auto resolved_root = resolve_links(std::filesystem::absolute(target_root));
  plan.root = long_path(resolved_root);
  plan.member_count = zip.member_count();
  DestinationResolver destinations(resolved_root);
  const InstalledFiles no_record;
  const InstalledFiles& record = installed != nullptr ? *installed : no_record;
  auto refuse_early = [&](std::uint64_t index, std::string refusal) {
    if (!plan.first_refusal) plan.first_refusal = {{index, std::move(refusal)}};
  };
  for (std::uint64_t index = 0; index < plan.member_count; ++index) {
    const std::string name = zip.member_name(index);
    const ArchiveEntry entry = classify_entry(name, manifest != nullptr);
    if (entry.refusal) refuse_early(index, *entry.refusal);
    if (!entry.written()) continue;
    PlannedMember member;
    member.index = index;
    member.name = name;
    member.relative = entry.relative();
    // A path the system can't take can't be looked at on disk either.
    if (auto reason = too_long_reason(resolved_root / path_from_utf8(member.relative))) {
      refuse_early(index, "'" + name + "' " + *reason + ".");
      continue;
    }
    auto destination = destinations.resolve(member.relative);
    if (!destination) {
      // A link inside the installation leads elsewhere (a folder moved to
      // another disk): nothing may be written there, and the update must not
      // pass for complete without it.
      refuse_early(index, "'" + name + "' lies behind a link that leads out of the installation.");
      continue;
    }
    member.destination = long_path(*destination);
    if (entry.becomes == ArchiveEntry::Becomes::Folder) {
      member.action = PlannedMember::Action::Folder;
    } else {
      member.stat = zip.member_stat(index);
      if (manifest != nullptr) member.signed_entry = manifest->find(name);
    }
    plan.members.push_back(std::move(member));
  }
  judge_files(plan.members, record, cancel);
  refuse_unwritable_members(plan);
  return plan;
}

std::vector<std::string> extract_planned(const ZipReader& zip, const ExtractionPlan& plan, InstalledFiles* installed,
                                         const MemberProgress& progress, const FileReplacer& replace_file,
                                         const ExtractionWatch& watch) {
  const FileFlusher& flush = watch.flush ? watch.flush : FileFlusher(flush_to_disk);
  require_free_space(plan, watch.free_space);
  ExtractionLedger ledger(plan, installed, progress, watch);
  CopyPipeline copies(zip, plan, replace_file, watch, ledger);
  const auto [version_files, others] = version_files_last(plan, watch);
  for (const PlannedMember* member : others) copies.carry_out(*member);
  copies.place_all();
  // Everything else reaches the disk before a version file claims it.
  flush(plan.root, ledger.take_written());
  for (const PlannedMember* member : version_files) {
    if (!ledger.locked().empty()) {
      // Left as they are, so the next check compares again and finishes the update.
      ledger.count_done();
      continue;
    }
    copies.carry_out(*member);
    copies.place_all();
    if (watch.version_files != nullptr && ledger.locked().empty()) watch.version_files->push_back(member->destination);
  }
  flush(plan.root, ledger.take_written());
  ledger.finish();
  copies.keep_folders();
  return ledger.locked();
}

std::vector<std::string> _safe_extract_zip(const std::filesystem::path& archive,
                                           const std::filesystem::path& target_root,
                                           const MemberProgress& progress, const FileReplacer& replace_file,
                                           InstalledFiles* installed, const ExtractionWatch& watch) {
  ZipReader zip(archive);
  const ExtractionPlan plan = plan_extraction(zip, target_root, installed, nullptr, false, watch.cancel);
  return extract_planned(zip, plan, installed, progress, replace_file, watch);
}

}  // namespace tallemor

#include "safe_extract.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "archive_checks.h"
#include "errors.h"
#include "flush_to_disk.h"
#include "free_space.h"
#include "install_paths.h"
#include "long_path.h"
#include "installed_files.h"
#include "text.h"
#include "member_destination.h"
#include "member_name_key.h"
#include "release_archive.h"
#include "replace_file.h"
#include "resolve_links.h"
#include "running_image.h"
#include "set_aside.h"

namespace tallemor {

namespace {

using namespace std::chrono_literals;

// Large enough that copying runs at disk speed, small enough that memory stays
// flat whatever the member's size.
constexpr std::size_t COPY_CHUNK_SIZE = 1 << 20;

// The files the update check reads to learn the installed build, by the
// member's normalised name ("./version.txt" too).
bool is_version_file(const PlannedMember& member) {
  if (member.action == PlannedMember::Action::Folder) return false;
  const std::string name = ascii_lower(member.relative);
  return name == "version.txt" || name == ascii_lower(CLIENT_FOLDER_NAME) + "/version.txt";
}

const Blake2b256* signed_hash(const PlannedMember& member) {
  return member.signed_entry != nullptr ? &member.signed_entry->hash : nullptr;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void stop_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw Cancelled();
}

// A pause that ends early, with Cancelled, once the player skips.
void pause(std::chrono::milliseconds length, const std::atomic<bool>* cancel) {
  constexpr std::chrono::milliseconds slice{50};
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    stop_if_cancelled(cancel);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, until - std::chrono::steady_clock::now()));
  }
  stop_if_cancelled(cancel);
}

// Writes the member into `temporary`; a signed member is hashed on the way
// and must be exactly what its entry lists before anything may use it.
void copy_member(const ZipReader& zip, const PlannedMember& planned, const std::filesystem::path& temporary,
                 std::vector<char>& buffer, const std::atomic<bool>* cancel) {
  auto member = zip.open_member(planned.index);
  NewOutputFile out(temporary);
  std::optional<Blake2b256Hasher> hasher;
  if (planned.signed_entry != nullptr) hasher.emplace();
  std::uint64_t size = 0;
  for (;;) {
    stop_if_cancelled(cancel);
    std::size_t got = member.read(buffer.data(), buffer.size());
    if (got == 0) break;
    if (hasher) hasher->update(buffer.data(), got);
    size += got;
    out.write(buffer.data(), got);
  }
  out.close();
  if (hasher) {
    if (auto problem = content_problem(*planned.signed_entry, size, hasher->finish())) throw ReleaseRefused(*problem);
  }
}

// The temporary copy of one member: deleted unless it was moved in.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryCopy() {
    if (!moved_in_) remove_quietly(path_);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void moved_in() { moved_in_ = true; }

 private:
  std::filesystem::path path_;
  bool moved_in_ = false;
};

// Writes one file member; returns false when its destination stayed locked.
// The copy is written once: writing it again at each attempt would only make
// a virus scanner look at it again.
bool extract_file_member(const ZipReader& zip, const PlannedMember& planned, const FileReplacer& replace_file,
                         std::vector<char>& buffer, const ExtractionWatch& watch) {
  const std::filesystem::path& destination = planned.destination;
  std::filesystem::create_directories(destination.parent_path());
  auto temporary_path = destination;
  temporary_path += UPDATE_TEMP_SUFFIX;
  std::filesystem::remove(temporary_path);
  TemporaryCopy temporary(temporary_path);
  copy_member(zip, planned, temporary.path(), buffer, watch.cancel);
  if (watch.replace_folders && std::filesystem::is_directory(std::filesystem::symlink_status(destination))) {
    std::filesystem::remove_all(destination);
  }
  for (std::size_t attempt = 0; attempt <= watch.lock_retry_pauses.size(); ++attempt) {
    if (attempt > 0) pause(watch.lock_retry_pauses[attempt - 1], watch.cancel);
    try {
      replace_file(temporary.path(), destination);
      temporary.moved_in();
      return true;
    } catch (const std::filesystem::filesystem_error& failure) {
      if (!is_access_denied(failure.code())) throw;
    }
  }
  return false;
}

// Moves a new copy in; a file this process runs from can't be replaced on
// Windows but can be renamed aside, and the running launcher keeps using it.
void replace_or_set_aside(const std::filesystem::path& root, const std::filesystem::path& temporary,
                          const std::filesystem::path& destination) {
  try {
    replace_file_atomically(temporary, destination);
  } catch (const std::filesystem::filesystem_error& failure) {
    if (!is_access_denied(failure.code()) || !is_loaded_by_this_process(destination)) throw;
    const auto aside = set_file_aside(root, destination);
    try {
      replace_file_atomically(temporary, destination);
    } catch (...) {
      restore_file_set_aside(aside, destination);
      throw;
    }
  }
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

}  // namespace

ExtractionPlan plan_extraction(const ZipReader& zip, const std::filesystem::path& target_root,
                               const InstalledFiles* installed, const ReleaseManifest* manifest,
                               bool replace_folders) {
  ExtractionPlan plan;
  plan.replace_folders = replace_folders;
  const auto resolved_root = resolve_links(std::filesystem::absolute(target_root));
  plan.root = long_path(resolved_root);
  plan.member_count = zip.member_count();
  const InstalledFiles no_record;
  const InstalledFiles& record = installed != nullptr ? *installed : no_record;
  auto refuse_early = [&](std::uint64_t index, std::string refusal) {
    if (!plan.first_refusal) plan.first_refusal = {{index, std::move(refusal)}};
  };
  for (std::uint64_t index = 0; index < plan.member_count; ++index) {
    const std::string name = zip.member_name(index);
    // A signed release's own description stays out of the installation.
    if (manifest != nullptr && (name == MANIFEST_MEMBER || name == MANIFEST_SIGNATURE_MEMBER)) continue;
    const std::string relative = member_relative_name(name);
    // A drive-absolute name ("C:/...") leaves the root on Windows: skipped on every platform alike.
    if (is_drive_absolute(relative)) continue;
    if (!relative.empty()) {
      if (auto reason = unusable_name_reason(relative)) refuse_early(index, "'" + name + "' " + *reason + ".");
    }
    // A name that climbs above the root by itself is skipped; one that names
    // the root folder has nothing to write.
    auto normalized = normalize_member_path(relative);
    if (!normalized || normalized->empty()) continue;
    PlannedMember member;
    member.index = index;
    member.name = name;
    member.relative = std::move(*normalized);
    // A path the system can't take can't be looked at on disk either.
    if (auto reason = too_long_reason(resolved_root / path_from_utf8(member.relative))) {
      refuse_early(index, "'" + name + "' " + *reason + ".");
      continue;
    }
    auto destination = resolve_member_destination(resolved_root, member.relative);
    if (!destination) {
      // A link inside the installation leads elsewhere (a folder moved to
      // another disk): nothing may be written there, and the update must not
      // pass for complete without it.
      refuse_early(index, "'" + name + "' lies behind a link that leads out of the installation.");
      continue;
    }
    member.destination = long_path(*destination);
    if (is_folder_member(name)) {
      member.action = PlannedMember::Action::Folder;
    } else {
      member.stat = zip.member_stat(index);
      if (manifest != nullptr) member.signed_entry = manifest->find(name);
      member.action = record.holds(member.relative, member.destination, member.stat.size, member.stat.crc,
                                   signed_hash(member))
                          ? PlannedMember::Action::Keep
                          : PlannedMember::Action::Write;
    }
    plan.members.push_back(std::move(member));
  }
  refuse_unwritable_members(plan);
  return plan;
}

std::vector<std::string> extract_planned(const ZipReader& zip, const ExtractionPlan& plan, InstalledFiles* installed,
                                         const MemberProgress& progress, const FileReplacer& replace_file,
                                         const ExtractionWatch& watch) {
  const FileReplacer replace = replace_file ? replace_file : [&plan](const auto& temporary, const auto& destination) {
    replace_or_set_aside(plan.root, temporary, destination);
  };
  const FileFlusher& flush = watch.flush ? watch.flush : FileFlusher(flush_to_disk);
  require_free_space(plan, watch.free_space);
  std::vector<char> buffer(COPY_CHUNK_SIZE);
  std::vector<std::string> locked;
  std::vector<std::filesystem::path> written;
  // Members without a place in the root are in no plan; they only count.
  std::uint64_t done = plan.member_count - plan.members.size();
  auto carry_out = [&](const PlannedMember& member) {
    stop_if_cancelled(watch.cancel);
    switch (member.action) {
      case PlannedMember::Action::Folder:
        std::filesystem::create_directories(member.destination);
        break;
      case PlannedMember::Action::Keep:
        if (installed != nullptr) {
          installed->record(member.relative, member.destination, member.stat.size, member.stat.crc, signed_hash(member));
        }
        break;
      case PlannedMember::Action::Write:
        if (extract_file_member(zip, member, replace, buffer, watch)) {
          written.push_back(member.destination);
          if (watch.written != nullptr) watch.written->push_back(member.destination);
          if (installed != nullptr) {
            installed->record(member.relative, member.destination, member.stat.size, member.stat.crc, signed_hash(member));
          }
        } else {
          locked.push_back(member.relative);
        }
        break;
    }
    ++done;
    if (progress) progress(done, plan.member_count);
  };

  std::vector<const PlannedMember*> version_files;
  for (const auto& member : plan.members) {
    if (is_version_file(member)) {
      version_files.push_back(&member);
    } else {
      carry_out(member);
    }
  }
  // Everything else reaches the disk before a version file claims it.
  flush(plan.root, written);
  written.clear();
  for (const PlannedMember* member : version_files) {
    if (locked.empty()) {
      carry_out(*member);
      if (watch.version_files != nullptr && locked.empty()) watch.version_files->push_back(member->destination);
    } else {
      // Left as they are, so the next check compares again and finishes the update.
      ++done;
      if (progress) progress(done, plan.member_count);
    }
  }
  flush(plan.root, written);
  if (progress && plan.members.empty()) progress(plan.member_count, plan.member_count);
  if (watch.file_members != nullptr) {
    *watch.file_members = static_cast<std::uint64_t>(std::ranges::count_if(
        plan.members, [](const PlannedMember& member) { return member.action != PlannedMember::Action::Folder; }));
  }
  if (installed != nullptr) {
    // Files of members that left the archive are no longer the updater's to vouch for.
    std::set<std::string> files;
    for (const auto& planned : plan.members) {
      if (planned.action != PlannedMember::Action::Folder) files.insert(planned.relative);
    }
    installed->keep_only(files);
  }
  return locked;
}

std::vector<std::string> _safe_extract_zip(const std::filesystem::path& archive,
                                           const std::filesystem::path& target_root,
                                           const MemberProgress& progress, const FileReplacer& replace_file,
                                           InstalledFiles* installed, const ExtractionWatch& watch) {
  ZipReader zip(archive);
  const ExtractionPlan plan = plan_extraction(zip, target_root, installed);
  return extract_planned(zip, plan, installed, progress, replace_file, watch);
}

}  // namespace tallemor

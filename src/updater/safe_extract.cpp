#include "safe_extract.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "archive_checks.h"
#include "errors.h"
#include "install_paths.h"
#include "installed_files.h"
#include "text.h"
#include "member_destination.h"
#include "replace_file.h"

namespace tallemor {

namespace {

using namespace std::chrono_literals;

// Pauses before the second, third and fourth attempt at a locked file.
constexpr std::array<std::chrono::milliseconds, 3> RETRY_PAUSES{200ms, 500ms, 1000ms};

// Large enough that copying runs at disk speed, small enough that memory stays
// flat whatever the member's size.
constexpr std::size_t COPY_CHUNK_SIZE = 1 << 20;

bool is_version_file(const std::string& relative) {
  const std::string name = ascii_lower(relative);
  return name == "version.txt" || name == ascii_lower(CLIENT_FOLDER_NAME) + "/version.txt";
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

void copy_member(const ZipReader& zip, std::uint64_t index, const std::filesystem::path& temporary,
                 std::vector<char>& buffer, const std::atomic<bool>* cancel) {
  auto member = zip.open_member(index);
  NewOutputFile out(temporary);
  for (;;) {
    stop_if_cancelled(cancel);
    std::size_t got = member.read(buffer.data(), buffer.size());
    if (got == 0) break;
    out.write(buffer.data(), got);
  }
  out.close();
}

// Writes one file member; returns false when its destination stayed locked.
bool extract_file_member(const ZipReader& zip, std::uint64_t index, const std::filesystem::path& destination,
                         const FileReplacer& replace_file, std::vector<char>& buffer,
                         const std::atomic<bool>* cancel) {
  std::filesystem::create_directories(destination.parent_path());
  auto temporary = destination;
  temporary += UPDATE_TEMP_SUFFIX;
  for (std::size_t attempt = 0; attempt <= RETRY_PAUSES.size(); ++attempt) {
    if (attempt > 0) pause(RETRY_PAUSES[attempt - 1], cancel);
    try {
      std::filesystem::remove(temporary);
      copy_member(zip, index, temporary, buffer, cancel);
      replace_file(temporary, destination);
      return true;
    } catch (const std::filesystem::filesystem_error& failure) {
      remove_quietly(temporary);
      if (!is_access_denied(failure.code())) throw;
    } catch (...) {
      remove_quietly(temporary);
      throw;
    }
  }
  return false;
}

}  // namespace

ExtractionPlan plan_extraction(const ZipReader& zip, const std::filesystem::path& target_root,
                               const InstalledFiles* installed) {
  ExtractionPlan plan;
  plan.root = std::filesystem::weakly_canonical(std::filesystem::absolute(target_root));
  plan.member_count = zip.member_count();
  const InstalledFiles no_record;
  const InstalledFiles& record = installed != nullptr ? *installed : no_record;
  for (std::uint64_t index = 0; index < plan.member_count; ++index) {
    const std::string name = zip.member_name(index);
    PlannedMember member;
    member.index = index;
    member.relative = member_relative_name(name);
    member.name = name;
    // A drive-absolute name ("C:/...") leaves the root on Windows: skipped on every platform alike.
    if (is_drive_absolute(member.relative)) continue;
    if (!plan.first_bad_name && !member.relative.empty()) {
      if (auto reason = unusable_name_reason(member.relative)) plan.first_bad_name = {{index, "'" + name + "' " + *reason + "."}};
    }
    auto destination = resolve_member_destination(plan.root, member.relative);
    if (!destination) continue;
    member.destination = std::move(*destination);
    if (is_folder_member(name)) {
      member.action = PlannedMember::Action::Folder;
    } else if (member.destination == plan.root) {
      continue;  // a file can't take the root folder's place
    } else {
      member.stat = zip.member_stat(index);
      member.action = record.holds(member.relative, member.destination, member.stat.size, member.stat.crc)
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
  const FileReplacer& replace = replace_file ? replace_file : FileReplacer(replace_file_atomically);
  std::vector<char> buffer(COPY_CHUNK_SIZE);
  std::vector<std::string> locked;
  // The installation's own version files say which build it holds, like a
  // marker: they are written last, so an update cut short never leaves them
  // claiming files that did not arrive.
  std::vector<const PlannedMember*> order;
  for (const auto& planned : plan.members) {
    if (!is_version_file(planned.relative)) order.push_back(&planned);
  }
  for (const auto& planned : plan.members) {
    if (is_version_file(planned.relative)) order.push_back(&planned);
  }
  // Members without a place in the root are in no plan; they only count.
  std::uint64_t done = plan.member_count - plan.members.size();
  for (const PlannedMember* member : order) {
    stop_if_cancelled(watch.cancel);
    switch (member->action) {
      case PlannedMember::Action::Folder:
        std::filesystem::create_directories(member->destination);
        break;
      case PlannedMember::Action::Keep:
        if (installed != nullptr) installed->record(member->relative, member->destination, member->stat.size, member->stat.crc);
        break;
      case PlannedMember::Action::Write:
        if (extract_file_member(zip, member->index, member->destination, replace, buffer, watch.cancel)) {
          if (watch.written != nullptr) watch.written->push_back(member->destination);
          if (installed != nullptr) installed->record(member->relative, member->destination, member->stat.size, member->stat.crc);
        } else {
          locked.push_back(member->relative);
        }
        break;
    }
    ++done;
    if (progress) progress(done, plan.member_count);
  }
  if (progress && plan.members.empty()) progress(plan.member_count, plan.member_count);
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

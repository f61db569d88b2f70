#include "safe_extract.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "installed_files.h"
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

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void copy_member(const ZipReader& zip, std::uint64_t index, const std::filesystem::path& temporary,
                 std::vector<char>& buffer) {
  auto member = zip.open_member(index);
  NewOutputFile out(temporary);
  for (;;) {
    std::size_t got = member.read(buffer.data(), buffer.size());
    if (got == 0) break;
    out.write(buffer.data(), got);
  }
  out.close();
}

// Writes one file member; returns false when its destination stayed locked.
bool extract_file_member(const ZipReader& zip, std::uint64_t index, const std::filesystem::path& destination,
                         const FileReplacer& replace_file, std::vector<char>& buffer) {
  std::filesystem::create_directories(destination.parent_path());
  auto temporary = destination;
  temporary += UPDATE_TEMP_SUFFIX;
  for (std::size_t attempt = 0; attempt <= RETRY_PAUSES.size(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(RETRY_PAUSES[attempt - 1]);
    try {
      std::filesystem::remove(temporary);
      copy_member(zip, index, temporary, buffer);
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
  return plan;
}

std::vector<std::string> extract_planned(const ZipReader& zip, const ExtractionPlan& plan, InstalledFiles* installed,
                                         const MemberProgress& progress, const FileReplacer& replace_file) {
  const FileReplacer& replace = replace_file ? replace_file : FileReplacer(replace_file_atomically);
  std::vector<char> buffer(COPY_CHUNK_SIZE);
  std::vector<std::string> locked;
  auto member = plan.members.begin();
  for (std::uint64_t index = 0; index < plan.member_count; ++index) {
    // Members without a place in the root are in no plan; they only count.
    if (member != plan.members.end() && member->index == index) {
      switch (member->action) {
        case PlannedMember::Action::Folder:
          std::filesystem::create_directories(member->destination);
          break;
        case PlannedMember::Action::Keep:
          if (installed != nullptr) installed->record(member->relative, member->destination, member->stat.size, member->stat.crc);
          break;
        case PlannedMember::Action::Write:
          if (extract_file_member(zip, index, member->destination, replace, buffer)) {
            if (installed != nullptr) installed->record(member->relative, member->destination, member->stat.size, member->stat.crc);
          } else {
            locked.push_back(member->relative);
          }
          break;
      }
      ++member;
    }
    if (progress) progress(index + 1, plan.member_count);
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
                                           InstalledFiles* installed) {
  ZipReader zip(archive);
  const ExtractionPlan plan = plan_extraction(zip, target_root, installed);
  return extract_planned(zip, plan, installed, progress, replace_file);
}

}  // namespace tallemor

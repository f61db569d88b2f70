#include "safe_extract.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "archive_checks.h"
#include "errors.h"
#include "flush_to_disk.h"
#include "required_space.h"
#include "install_paths.h"
#include "long_path.h"
#include "installed_files.h"
#include "text.h"
#include "member_destination.h"
#include "member_inflater.h"
#include "member_name_key.h"
#include "release_archive.h"
#include "remove_folder.h"
#include "replace_file.h"
#include "resolve_links.h"
#include "running_image.h"
#include "set_aside.h"
#include "streamed_copy.h"
#include "temporary_copy.h"
#include "worker_pool.h"

namespace tallemor {

namespace {

using namespace std::chrono_literals;

// Members are inflated, checked and written on a pool of workers from their
// stored bytes, read ahead in archive order by the thread that plans and
// places them. These bound the memory that takes: stored bytes waiting for or
// held by a worker, and content inflated in one pass by all workers together.
constexpr std::uint64_t STORED_BYTES_IN_FLIGHT = 16 << 20;
// And by count: every member in flight holds a copy beside its destination
// and a future, and an archive of half a million empty members would hold
// them all at once before the first is moved in.
constexpr std::size_t MEMBERS_IN_FLIGHT = 64;
constexpr std::size_t WHOLE_CONTENT_BUDGET = 32 << 20;
// A member stored larger than this is read in pieces and streamed through
// threads of its own (streamed_copy.h), after the members before it.
constexpr std::uint64_t LARGEST_STORED_IN_MEMORY = STORED_BYTES_IN_FLIGHT;
constexpr std::size_t STREAMED_PIECE = 1 << 20;

// One worker per core, at least two so the reading never waits for a single
// writer, and at most eight: the disk is the limit long before.
std::size_t extraction_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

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

// Writes the member's temporary copy from its stored bytes, on a worker; a
// signed member is hashed on the way and must be exactly what its entry lists.
std::unique_ptr<TemporaryCopy> write_copy_from_stored(const PlannedMember& planned, const std::string& stored,
                                                      MemberInflater& inflater, const std::atomic<bool>* cancel) {
  auto copy = std::make_unique<TemporaryCopy>(temporary_path_for(planned.destination));
  NewOutputFile out(copy->path());
  std::optional<Blake2b256Hasher> hasher;
  if (planned.signed_entry != nullptr) hasher.emplace();
  std::uint64_t size = 0;
  inflater.inflate(stored, planned.stat, planned.name, [&](const char* data, std::size_t length) {
    if (hasher) hasher->update(data, length);
    size += length;
    out.write(data, length);
  }, cancel);
  out.close();
  if (hasher) {
    if (auto problem = content_problem(*planned.signed_entry, size, hasher->finish())) throw ReleaseRefused(*problem);
  }
  return copy;
}

// Moves a written copy over its destination; returns false when the
// destination stayed locked through every attempt. The copy was written once:
// writing it again at each attempt would only make a virus scanner look at it
// again.
bool move_copy_in(const PlannedMember& planned, TemporaryCopy& temporary, const FileReplacer& replace_file,
                  const ExtractionWatch& watch) {
  const std::filesystem::path& destination = planned.destination;
  if (watch.replace_folders && std::filesystem::is_directory(std::filesystem::symlink_status(destination)) &&
      !is_link_or_reparse_point(destination)) {
    remove_folder_without_following(destination);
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

// Makes way for a member's copy: its folder, and no copy left by a killed run.
void prepare_copy(const PlannedMember& planned) {
  std::filesystem::create_directories(planned.destination.parent_path());
  std::filesystem::remove(temporary_path_for(planned.destination));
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

// The folders an extraction creates for its files' copies. When it fails,
// those still empty are removed again (deepest first): a member refused in a
// folder of its own leaves no trace of it. Created before the copies and
// gone after them, so the copies are gone by then.
class FoldersForCopies {
 public:
  void create(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; at.has_relative_path() && !std::filesystem::exists(at); at = at.parent_path()) {
      missing.push_back(at);
    }
    std::filesystem::create_directories(folder);
    created_.insert(created_.end(), missing.begin(), missing.end());
  }
  // A folder the archive names, and the folders above it, now stay.
  void placed(const std::filesystem::path& folder) {
    std::erase_if(created_, [&](const std::filesystem::path& made) { return is_within(made, folder); });
  }
  void keep_all() { created_.clear(); }
  ~FoldersForCopies() {
    std::ranges::sort(created_, std::ranges::greater{}, [](const auto& path) { return path.native().size(); });
    std::error_code not_empty;
    for (const auto& folder : created_) std::filesystem::remove(folder, not_empty);
  }

 private:
  std::vector<std::filesystem::path> created_;
};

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
                                       signed_hash(member), cancel);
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

}  // namespace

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
    // A signed release's own description stays out of the installation.
    if (manifest != nullptr && (name == MANIFEST_MEMBER || name == MANIFEST_SIGNATURE_MEMBER)) continue;
    const std::string relative = member_relative_name(name);
    // A drive-absolute name ("C:/...") leaves the root on Windows: skipped on every platform alike.
    if (is_drive_absolute(relative)) continue;
    if (!relative.empty()) {
      if (auto reason = unusable_name_reason(relative)) refuse_early(index, "'" + name + "' " + *reason + ".");
      if (auto reason = reserved_name_reason(relative)) refuse_early(index, "'" + name + "' " + *reason + ".");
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
    auto destination = destinations.resolve(member.relative);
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
  const FileReplacer replace = replace_file ? replace_file : [&plan](const auto& temporary, const auto& destination) {
    replace_or_set_aside(plan.root, temporary, destination);
  };
  const FileFlusher& flush = watch.flush ? watch.flush : FileFlusher(flush_to_disk);
  require_free_space(plan, watch.free_space);
  FoldersForCopies folders;
  std::vector<std::string> locked;
  std::vector<std::filesystem::path> written;
  // Members without a place in the root are in no plan; they only count.
  std::uint64_t done = plan.member_count - plan.members.size();
  auto count_done = [&] {
    ++done;
    if (progress) progress(done, plan.member_count);
  };
  auto note_written = [&](const PlannedMember& member, bool placed) {
    if (!placed) {
      locked.push_back(member.relative);
      return;
    }
    written.push_back(member.destination);
    if (watch.written != nullptr) watch.written->push_back(member.destination);
    if (installed != nullptr) {
      installed->record(member.relative, member.destination, member.stat.size, member.stat.crc, signed_hash(member));
    }
  };

  // Copies being written by the workers, in archive order. They are moved in
  // in that order, here, so files change place exactly as one by one: up to
  // a failing member, never after it. The pool goes last, after the copies
  // nobody moved in are gone, and waits for the workers still writing.
  const std::size_t workers = extraction_workers();
  std::vector<std::unique_ptr<MemberInflater>> worker_inflaters;
  for (std::size_t i = 0; i < workers; ++i) {
    worker_inflaters.push_back(std::make_unique<MemberInflater>(WHOLE_CONTENT_BUDGET / workers));
  }
  WorkerPool pool(workers);
  struct PendingCopy {
    const PlannedMember* member;
    std::future<std::unique_ptr<TemporaryCopy>> copy;
    std::uint64_t stored_bytes;
    std::shared_ptr<StreamedCopy> streamed;  // its threads, for a member streamed
  };
  std::deque<PendingCopy> pending;
  std::uint64_t stored_in_flight = 0;
  auto place_oldest = [&] {
    PendingCopy oldest = std::move(pending.front());
    pending.pop_front();
    stored_in_flight -= oldest.stored_bytes;
    std::unique_ptr<TemporaryCopy> copy;
    try {
      copy = oldest.copy.get();  // rethrows what the worker met
    } catch (...) {
      // A copy cut short by a skip may fail in its own words; the skip counts.
      stop_if_cancelled(watch.cancel);
      throw;
    }
    stop_if_cancelled(watch.cancel);
    note_written(*oldest.member, move_copy_in(*oldest.member, *copy, replace, watch));
    count_done();
  };
  auto place_all = [&] {
    while (!pending.empty()) place_oldest();
  };
  // A folder appears only once the members before it are in place: after a
  // failure among them, nothing of a later member may show.
  std::filesystem::path folder_ready;
  auto make_folder = [&](const std::filesystem::path& folder) {
    if (folder == folder_ready) return;
    if (!std::filesystem::is_directory(folder)) {
      place_all();
      folders.create(folder);
    }
    folder_ready = folder;
  };
  auto hand_to_worker = [&](const PlannedMember& member) {
    const std::uint64_t stored_bytes = member.stat.compressed_size;
    while (!pending.empty() &&
           (stored_in_flight + stored_bytes > STORED_BYTES_IN_FLIGHT || pending.size() >= MEMBERS_IN_FLIGHT)) {
      place_oldest();
    }
    if (watch.member_at_hand && !watch.member_at_hand(member.index)) place_all();
    make_folder(member.destination.parent_path());
    prepare_copy(member);
    std::string stored;
    zip.read_stored_bytes(member.index, member.stat, stored);
    auto task = std::make_shared<std::packaged_task<std::unique_ptr<TemporaryCopy>(MemberInflater&)>>(
        [&member, stored = std::move(stored), cancel = watch.cancel](MemberInflater& inflater) {
          return write_copy_from_stored(member, stored, inflater, cancel);
        });
    pending.push_back({&member, task->get_future(), stored_bytes, nullptr});
    stored_in_flight += stored_bytes;
    pool.submit([task, &worker_inflaters](std::size_t thread) { (*task)(*worker_inflaters[thread]); });
  };
  // A member too large to hold: its stored bytes are read here in pieces while
  // its own threads inflate, check and write them.
  auto stream_to_copy = [&](const PlannedMember& member) {
    place_all();
    make_folder(member.destination.parent_path());
    prepare_copy(member);
    auto streamed = std::make_shared<StreamedCopy>(member, watch.cancel);
    pending.push_back({&member, streamed->take_copy(), 0, streamed});
    auto stored = zip.open_stored_member(member.index);
    for (;;) {
      stop_if_cancelled(watch.cancel);
      std::string piece(STREAMED_PIECE, '\0');
      piece.resize(stored.read(piece.data(), piece.size()));
      // Nothing more is wanted once the copy has failed; placing it tells why.
      if (piece.empty() || !streamed->add_stored(std::move(piece))) break;
    }
    streamed->end_of_stored();
  };
  auto carry_out = [&](const PlannedMember& member) {
    stop_if_cancelled(watch.cancel);
    switch (member.action) {
      case PlannedMember::Action::Folder:
        make_folder(member.destination);
        folders.placed(member.destination);
        break;
      case PlannedMember::Action::Keep:
        if (installed != nullptr) {
          installed->record(member.relative, member.kept, member.stat.size, member.stat.crc, signed_hash(member));
        }
        break;
      case PlannedMember::Action::Write:
        if (member.stat.compressed_size <= LARGEST_STORED_IN_MEMORY) {
          hand_to_worker(member);
        } else {
          stream_to_copy(member);
        }
        return;  // counted once placed
    }
    count_done();
  };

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
  for (const PlannedMember* member : others) carry_out(*member);
  place_all();
  // Everything else reaches the disk before a version file claims it.
  flush(plan.root, written);
  written.clear();
  for (const PlannedMember* member : version_files) {
    if (locked.empty()) {
      carry_out(*member);
      place_all();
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
  folders.keep_all();
  return locked;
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

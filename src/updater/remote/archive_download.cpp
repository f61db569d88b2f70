#include "archive_download.h"

#include <optional>

#include "archive_fingerprint.h"
#include "archive_hosts.h"
#include "archive_ranges.h"
#include "remote_access.h"
#include "zip_reader.h"

namespace tallemor {

namespace {

// The archive's disk turned out too small once the archive's size was known.
struct DiskTooSmall {
  std::uint64_t archive_size = 0;
};

ArchiveIdentity identity_of(const http::DownloadState& download) {
  const bool named_by_etag = !download.etag.empty();
  return {named_by_etag ? download.etag : download.last_modified, named_by_etag, download.total,
          {download.etag, download.last_modified}, download.validator};
}

}  // namespace

std::unique_ptr<TemporaryArchive> download_archive(ArchiveHosts& hosts, const std::filesystem::path& install_root,
                                                   const TransferPolicy& transfer,
                                                   const http::TransferProgress& progress,
                                                   const http::CancelFlag* cancel, const FreeSpaceProbe& free_space,
                                                   ArchiveIdentity* identity,
                                                   const std::function<void(const std::string&)>& on_text) {
  http::DownloadState state;
  // A host the update moved to must serve the archive the first one did.
  auto same_archive = [&](const TemporaryArchive& archive) {
    if (!hosts.must_match_first()) return true;
    try {
      return hosts.same_archive(fingerprint_of_file(archive.path()));
    } catch (const ArchiveError&) {
      return false;
    }
  };
  // Each host in turn, into one file, from the bytes it holds when the next
  // host names the same body.
  auto download = [&](const TemporaryArchive& archive, const http::TransferProgress& watch) {
    for (;;) {
      bool downloaded = false;
      try {
        _continue_download_file(hosts.current(), archive.path(), transfer, state, watch, cancel);
        downloaded = true;
      } catch (...) {
        if (!ArchiveHosts::host_failed(std::current_exception()) || !hosts.move_on()) throw;
      }
      if (downloaded) {
        if (same_archive(archive)) return;
        if (on_text) on_text(mirror_skipped_text(hosts.current()));
        if (!hosts.move_on()) throw ConnectionFailure("No mirror serves the archive the first one did.");
        state = {};
      } else if (state.validator.empty()) {
        // A weak or missing validator can't show two hosts' bodies are one.
        state = {};
      }
      if (on_text) on_text(mirror_taken_text(hosts.current()));
      if (cancel != nullptr && cancel->load()) throw Cancelled();
    }
  };
  auto archive = std::make_unique<TemporaryArchive>();
  bool checked = false;
  auto watch_size = [&](std::uint64_t received, std::uint64_t total) {
    if (!checked && total > 0) {
      checked = true;
      const auto free = free_bytes(archive->path().parent_path(), free_space);
      if (free && *free < total - std::min(received, total)) throw DiskTooSmall{total};
    }
    if (progress) progress(received, total);
  };
  std::uint64_t archive_size = 0;
  try {
    download(*archive, watch_size);
    if (identity != nullptr) *identity = identity_of(state);
    return archive;
  } catch (const DiskTooSmall& short_disk) {
    archive_size = short_disk.archive_size;
  }
  // Nothing of the first attempt is kept: the bytes lie on the other disk.
  archive.reset();
  state = {};
  const auto free = free_bytes(install_root, free_space);
  if (free && *free < archive_size) throw NotEnoughSpace(not_enough_space_text(install_root, archive_size, *free));
  archive = std::make_unique<TemporaryArchive>(install_root);
  download(*archive, progress);
  if (identity != nullptr) *identity = identity_of(state);
  return archive;
}

}  // namespace tallemor

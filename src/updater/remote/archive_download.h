#pragma once
// Downloads the whole update archive (for a server that can't serve it piece
// by piece) onto a disk with room for it: the system's temporary folder, or
// the installation's own disk when the temporary folder's is too small (a
// small system disk and a game on a second one).

#include <filesystem>
#include <memory>
#include <string>

#include "free_space.h"
#include "http_client.h"
#include "temporary_archive.h"
#include "transfer_policy.h"

namespace tallemor {

struct ArchiveIdentity;

// Downloads the archive at `url` into a new temporary archive and returns it.
// Once the server tells the archive's size, a temporary folder whose disk
// can't take it gives way to `install_root`; when that disk can't take it
// either, throws NotEnoughSpace naming it. Throws like _download_file.
// `identity` (may be null) is told what identifies the archive downloaded.
std::unique_ptr<TemporaryArchive> download_archive(const std::string& url, const std::filesystem::path& install_root,
                                                   const TransferPolicy& transfer,
                                                   const http::TransferProgress& progress,
                                                   const http::CancelFlag* cancel, const FreeSpaceProbe& free_space,
                                                   ArchiveIdentity* identity = nullptr);

}  // namespace tallemor

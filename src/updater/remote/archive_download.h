#pragma once
// Downloads the whole update archive (for a server that can't serve it piece
// by piece) onto a disk with room for it: the system's temporary folder, or
// the installation's own disk when the temporary folder's is too small (a
// small system disk and a game on a second one).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "free_space.h"
#include "http_client.h"
#include "temporary_archive.h"
#include "transfer_policy.h"

namespace tallemor {

class ArchiveHosts;
struct ArchiveIdentity;

// Downloads the archive from the host in use into a new temporary archive and
// returns it. Once the server tells the archive's size, a temporary folder
// whose disk can't take it gives way to `install_root`; when that disk can't
// take it either, throws NotEnoughSpace naming it. A host that fails for good
// (ArchiveHosts::host_failed) gives way to the next, told through `on_text`
// (may be empty); the bytes received go on from there only when both hosts
// name the body with the same strong validator and size, else the next host
// sends it from its start. Throws like _download_file, the last host's
// failure once none is left. `identity` (may be null) is told what
// identifies the archive downloaded.
std::unique_ptr<TemporaryArchive> download_archive(ArchiveHosts& hosts, const std::filesystem::path& install_root,
                                                   const TransferPolicy& transfer,
                                                   const http::TransferProgress& progress,
                                                   const http::CancelFlag* cancel, const FreeSpaceProbe& free_space,
                                                   ArchiveIdentity* identity = nullptr,
                                                   const std::function<void(const std::string&)>& on_text = {});

}  // namespace tallemor

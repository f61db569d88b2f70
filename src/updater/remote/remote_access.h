#pragma once
// Fetching the remote version text, the archive and the archive's signature.
// Share links of the file-sharing service are turned into direct downloads.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"
#include "transfer_policy.h"

namespace tallemor {

struct ArchiveIdentity;

// The file-sharing service's web and content domains, and the host that
// serves its files directly.
inline constexpr std::string_view DROPBOX_WEB_DOMAIN = "dropbox.com";
inline constexpr std::string_view DROPBOX_CONTENT_DOMAIN = "dropboxusercontent.com";
inline constexpr std::string_view DROPBOX_DIRECT_HOST = "dl.dropboxusercontent.com";

// The address to fetch: a share link becomes a direct download from the
// service's download host with "dl=1" and without its sharing parameters;
// any other address comes back trimmed and otherwise unchanged.
std::string _normalize_dropbox_url(std::string_view url);

// The longest version text read: an address pointing at the archive by
// mistake must not read it whole into memory.
inline constexpr std::size_t MAX_VERSION_TEXT = 64 * 1024;

// The body of a GET as UTF-8 text, undecodable bytes replaced. Throws
// ConnectionFailure, HttpStatusError, tallemor::Error for a body over
// MAX_VERSION_TEXT, or Cancelled once `cancel` (may be null) is set.
std::string _read_text_from_url(const std::string& url, std::chrono::milliseconds timeout,
                                const http::CancelFlag* cancel = nullptr);

// Streams the body of a GET into `destination` (created or truncated). A lost
// connection goes on from the last byte received when the server names the
// body's version, else from the start, under `transfer`'s retries. Returns
// the finished download's state: the size and validator of the body the file
// holds. Throws ConnectionFailure (once the retries are used up),
// HttpStatusError or std::filesystem::filesystem_error; Cancelled once
// `cancel` (may be null) is set.
http::DownloadState _download_file(const std::string& url, const std::filesystem::path& destination,
                                   const TransferPolicy& transfer, const http::TransferProgress& progress = {},
                                   const http::CancelFlag* cancel = nullptr);

// The same, going on from `state` (what an earlier call, maybe to another
// address, left in `destination`) and keeping it up to date: see
// http::continue_download.
void _continue_download_file(const std::string& url, const std::filesystem::path& destination,
                             const TransferPolicy& transfer, http::DownloadState& state,
                             const http::TransferProgress& progress = {}, const http::CancelFlag* cancel = nullptr);

// "etag=…|modified=…|size=…" from the archive's response headers (only the
// parts the server gave; the total of a Content-Range wins over the length),
// or "" when it gave none.
std::string archive_signature_from_headers(const std::vector<http::Header>& headers);

// The signature of the archive's response headers (see above), or "" when the
// server gave none or could not be asked (or `cancel` was set). Never throws.
std::string _read_remote_archive_signature(const std::string& url, std::chrono::milliseconds timeout,
                                           const http::CancelFlag* cancel = nullptr);

// The signature to record once the archive `applied` (what the transfer
// received) is installed, given `announced`, the signature the check read
// first: `announced` when both name the same archive, comparing what both
// tell (ETags, else Last-Modified dates; and sizes), so the next check
// matches it whatever else its headers say; else the applied archive's own.
std::string installed_archive_signature(const std::string& announced, const ArchiveIdentity& applied);

}  // namespace tallemor

#pragma once
// The release extension: what a release says about itself beyond its
// manifest, for launchers newer than the manifest's format.
//
//   {"format": 1, "channel": "test", "chunked": {...}}
//
// "chunked" holds the chunk tables of the release's large files (see
// chunk_table.h); a release with neither a channel nor a large file has no
// extension.
//
// It is the archive's root member below, listed in the manifest like any file
// (size and BLAKE2b-256), so the signature covers it while launchers that
// refuse any field the manifest doesn't know still take the release (they
// install it as an ordinary file). Newer launchers never extract it. Keys a
// launcher doesn't know are ignored: they carry data for a newer one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chunk_table.h"
#include "errors.h"

namespace tallemor {

inline constexpr std::string_view RELEASE_EXTENSION_MEMBER = ".launcher_release.json";
inline constexpr int RELEASE_EXTENSION_FORMAT = 1;
// Read whole before it is parsed. Far above a channel's few bytes: a later
// format adds per-file tables here, which an older launcher must still be
// able to read past.
inline constexpr std::uint64_t MAX_RELEASE_EXTENSION_SIZE = 64ull * 1024 * 1024;

// The extension's text is not one the launcher can use; says why.
class ReleaseExtensionError : public Error {
 public:
  using Error::Error;
};

struct ReleaseExtension {
  int format = RELEASE_EXTENSION_FORMAT;
  // The channel the release is for; nothing: no channel in particular.
  std::optional<std::string> channel;
  // The chunk tables of the large files, read and checked by chunk_table's
  // parser; nothing: no file is chunked.
  std::optional<ChunkedFiles> chunked;
  bool operator==(const ReleaseExtension&) const = default;
};

// Throws ReleaseExtensionError: not a JSON object, a key twice, no format or
// one other than 1 (a new format changes what known fields mean), a channel
// that is not a channel's name, chunk tables the launcher can't use (why, in
// chunk_table's words). Tables cut a way this launcher doesn't know leave
// `chunked` empty: their members are fetched whole. Unknown keys are ignored
// and never held.
ReleaseExtension parse_release_extension(std::string_view json_text);

// The same extension always gives the same text: known fields in a fixed
// order, two-space indentation, a final newline; on one line when it holds
// chunk tables (thousands of rows).
std::string serialise_release_extension(const ReleaseExtension& extension);

}  // namespace tallemor

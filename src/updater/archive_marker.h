#pragma once
// What the archive marker records, without a version text: the signature of
// the archive installed. Where the archive has mirrors it also records the
// signatures other hosts gave the same archive, and which archive that is
// (its size and its directory's CRC-32), so a day the first host is down and
// another answers with its own ETag does not make every later check, with
// either host, update again.

#include <string>
#include <string_view>
#include <vector>

namespace tallemor {

struct ArchiveMarker {
  // The first: the signature recorded when it was installed; then those of
  // other hosts for the same archive.
  std::vector<std::string> signatures;
  // "size:crc" of the archive's directory, "" when unknown.
  std::string directory;

  static ArchiveMarker parse(std::string_view text);
  // The first signature on the first line, as a marker without mirrors holds it alone.
  std::string text() const;
  // Whether a check's `signature` names the installed archive.
  bool names(const std::string& signature) const;
};

// The marker once the archive of `directory` ("" when unknown: downloaded
// whole) is installed under `signature`: the signatures recorded `before`
// are kept only for the same archive.
ArchiveMarker marker_after(const ArchiveMarker& before, const std::string& signature, const std::string& directory);

}  // namespace tallemor

/*
 * Turns the archive marker between its stored text and a list of signatures, and works out the
 * next marker after an install. What text() writes, parse() reads back with the same first
 * signature. The order matters: the first signature is the one last installed under, and
 * marker_after() puts the new one in front of those it keeps.
 */
#include "archive_marker.h"

#include <algorithm>

namespace tallemor {

namespace {

// A signature starts with "etag=", "modified=" or "size=", never with these.
constexpr std::string_view ALSO = "also=";
constexpr std::string_view DIRECTORY = "directory=";
// Hosts come and go: a few signatures are plenty.
constexpr std::size_t MAX_SIGNATURES = 8;

}  // namespace

ArchiveMarker ArchiveMarker::parse(std::string_view text) {
  ArchiveMarker marker;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(DIRECTORY)) {
      marker.directory = line.substr(DIRECTORY.size());
    } else if (line.starts_with(ALSO)) {
      // An "also=" line counts only after a first signature; one that comes earlier is dropped, so
      // it can't take the first place.
      if (!marker.signatures.empty()) marker.signatures.emplace_back(line.substr(ALSO.size()));
    } else if (marker.signatures.empty() && !line.empty()) {
      marker.signatures.emplace_back(line);
    }
  }
  return marker;
}

std::string ArchiveMarker::text() const {
  std::string text = signatures.empty() ? "" : signatures.front();
  for (std::size_t i = 1; i < signatures.size(); ++i) text.append("\n").append(ALSO).append(signatures[i]);
  if (!directory.empty()) text.append("\n").append(DIRECTORY).append(directory);
  return text;
}

bool ArchiveMarker::names(const std::string& signature) const {
  return !signature.empty() && std::find(signatures.begin(), signatures.end(), signature) != signatures.end();
}

// With B installed over a marker of A and B for the same directory, the result is B, A: the new
// signature leads and isn't repeated.
ArchiveMarker marker_after(const ArchiveMarker& before, const std::string& signature, const std::string& directory) {
  ArchiveMarker after;
  after.signatures.push_back(signature);
  after.directory = directory;
  if (directory.empty() || before.directory != directory) return after;
  for (const auto& known : before.signatures) {
    // The limit includes the new signature, so at most seven older ones stay and those at the end
    // drop out.
    if (after.signatures.size() == MAX_SIGNATURES) break;
    if (!known.empty() && !after.names(known)) after.signatures.push_back(known);
  }
  return after;
}

}  // namespace tallemor

/*
 * Decides whether a signed release may be installed. The configured keys are parsed, the manifest
 * is read against them, its sequence is compared with the newest one applied, and last the
 * archive's members are checked against it. That newest sequence is kept as decimal text in a
 * marker file; check_release takes it as an argument and leaves the marker alone.
 */
#include "signed_update.h"

#include <charconv>

#include "text.h"
#include "version_files.h"

namespace tallemor {

std::vector<PublicKey> update_public_keys(const std::optional<std::string>& property) {
  if (!property || trim_whitespace(*property).empty()) return {};
  try {
    return parse_public_key_list(*property);
  } catch (const KeyError& error) {
    throw ReleaseRefused(std::string("updatePublicKey in launcher.properties can't be used: ") + error.what());
  }
}

std::optional<std::uint64_t> read_applied_sequence(const std::filesystem::path& marker) {
  std::string text;
  try {
    if (!std::filesystem::exists(marker)) return std::nullopt;
    text = read_trimmed_text(marker);
  } catch (const std::filesystem::filesystem_error&) {
    // A marker that can't be read gives the same answer as an absent one.
    return std::nullopt;
  }
  std::uint64_t sequence = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sequence);
  // The number must fill the whole text: "12x" stops before the end and a value past 64 bits sets
  // the error, so both give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return sequence;
}

void record_applied_sequence(const std::filesystem::path& marker, std::uint64_t sequence) {
  const auto applied = read_applied_sequence(marker);
  // The marker only moves up: with 7 recorded, 5 or 7 writes nothing.
  if (applied && *applied >= sequence) return;
  write_marker_quietly(marker, std::to_string(sequence));
}

SignedManifest check_release(const ZipReader& archive, const std::vector<PublicKey>& keys,
                             std::optional<std::uint64_t> highest_applied, TimePoint now) {
  SignedManifest release = read_signed_manifest(archive, keys, now);
  // An equal sequence passes, so the newest release can be installed again.
  if (highest_applied && release.manifest.sequence < *highest_applied) {
    throw ReleaseRefused("The release's sequence number " + std::to_string(release.manifest.sequence) +
                         " is lower than " + std::to_string(*highest_applied) +
                         ", the newest this installation has applied: an older release is not installed again.");
  }
  const std::vector<std::string> problems = membership_problems(archive, release.manifest);
  if (!problems.empty()) {
    std::string text = problems.front();
    // Three problems read as the first one "(and 2 more)".
    if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
    throw ReleaseRefused(text);
  }
  return release;
}

}  // namespace tallemor

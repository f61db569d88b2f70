/*
 * Decides whether a downloaded release may be applied, using the publisher's keys and a marker
 * file that holds the highest sequence number applied so far. The keys and the marker's number are
 * read separately and handed to check_release, which returns the manifest only when no check
 * refused the archive. Once a release is applied, record_applied_sequence raises the marker, and
 * that number is what later releases are measured against. Refusals travel as ReleaseRefused with
 * a text that gives the reason.
 */
#include "signed_update.h"

#include <charconv>

#include "atomic_file.h"
#include "release_channel.h"
#include "system_error_text.h"
#include "text.h"
#include "version_files.h"

namespace tallemor {

std::vector<PublicKey> update_public_keys(const std::optional<std::string>& property) {
  // A property of nothing but whitespace counts as absent, not as a malformed key.
  if (!property || trim_whitespace(*property).empty()) return {};
  try {
    return parse_public_key_list(*property);
  } catch (const KeyError& error) {
    throw ReleaseRefused(std::string("updatePublicKey in launcher.properties can't be used: ") + error.what());
  }
}

std::optional<std::uint64_t> read_applied_sequence(const std::filesystem::path& marker) {
  auto unreadable = [](const std::string& why) {
    return ReleaseRefused("the record of installed releases can't be read: " + why);
  };
  const std::string shown = "'" + path_to_utf8(marker) + "'";
  std::error_code error;
  const auto status = std::filesystem::symlink_status(marker, error);
  // Tested before `error`, since a library may set the error code for a missing file too.
  // symlink_status doesn't follow links, so a marker that is a symbolic link is refused below as
  // not a file.
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw unreadable(failure_text(std::filesystem::filesystem_error("cannot look at file", marker, error)));
  if (!std::filesystem::is_regular_file(status)) throw unreadable(shown + " is not a file");
  std::string text;
  try {
    text = read_trimmed_text(marker);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw unreadable(failure_text(failure));
  }
  std::uint64_t sequence = 0;
  const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), sequence);
  // The whole text must be one number: "42x" stops the parser at the x, a minus sign isn't
  // accepted for an unsigned type, and a value beyond 64 bits sets `parsed`.
  if (text.empty() || parsed != std::errc() || end != text.data() + text.size()) {
    throw unreadable(shown + " does not hold a release sequence number");
  }
  return sequence;
}

void record_applied_sequence(const std::filesystem::path& marker, std::uint64_t sequence) {
  const auto applied = read_applied_sequence(marker);
  // The marker never goes down: with 42 recorded, 41 or 42 returns without a write. A damaged
  // marker throws from the read above and is not overwritten.
  if (applied && *applied >= sequence) return;
  write_file_atomically(marker, std::to_string(sequence));
}

SignedManifest check_release(const ZipReader& archive, const std::vector<PublicKey>& keys,
                             std::optional<std::uint64_t> highest_applied, TimePoint now,
                             const std::optional<std::string>& followed_channel) {
  SignedManifest release = read_signed_manifest(archive, keys, now);
  // The channel first: a release for another realm is refused as that, not
  // for a sequence number that was never meant for this installation.
  release.extension = read_release_extension(archive, release.manifest);
  if (auto refusal = channel_refusal(followed_channel, release.extension.channel)) throw ReleaseRefused(*refusal);
  // An equal sequence passes, so release 42 can be applied again over 42 while 41 is refused.
  // Without a recorded number there is no lower bound.
  if (highest_applied && release.manifest.sequence < *highest_applied) {
    throw ReleaseRefused("The release's sequence number " + std::to_string(release.manifest.sequence) +
                         " is lower than " + std::to_string(*highest_applied) +
                         ", the newest this installation has applied: an older release is not installed again.");
  }
  const std::vector<std::string> problems = membership_problems(archive, release.manifest);
  if (!problems.empty()) {
    // Only the first problem is spelled out; three problems end in "(and 2 more)".
    std::string text = problems.front();
    if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
    throw ReleaseRefused(text);
  }
  return release;
}

}  // namespace tallemor

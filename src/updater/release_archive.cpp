#include "release_archive.h"

#include <map>

#include "encoded_text.h"
#include "member_destination.h"
#include "minisign_signature.h"

namespace tallemor {

namespace {

constexpr std::size_t READ_CHUNK = 256 * 1024;
// Far above any manifest; a larger member is refused rather than read into memory.
constexpr std::uint64_t MAX_MANIFEST_SIZE = 256ull * 1024 * 1024;

std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view name) {
  if (archive.member_stat(index).size > MAX_MANIFEST_SIZE) {
    throw ReleaseRefused("The archive's " + std::string(name) + " is too large to be a manifest.");
  }
  std::string content;
  ZipMemberReader reader = archive.open_member(index);
  std::vector<char> buffer(READ_CHUNK);
  while (const std::size_t got = reader.read(buffer.data(), buffer.size())) {
    content.append(buffer.data(), got);
    if (content.size() > MAX_MANIFEST_SIZE) {
      throw ReleaseRefused("The archive's " + std::string(name) + " is too large to be a manifest.");
    }
  }
  return content;
}

}  // namespace

bool is_listed_member(std::string_view member_name) {
  return !is_folder_member(member_name) && member_name != MANIFEST_MEMBER && member_name != MANIFEST_SIGNATURE_MEMBER;
}

SignedManifest check_signed_manifest(std::string_view manifest_text, std::string_view signature_text,
                                     const std::vector<PublicKey>& keys, TimePoint now) {
  const SignatureCheck check = verify_signature(manifest_text, signature_text, keys);
  if (!check.valid()) throw ReleaseRefused("The release's manifest is not trusted: " + check.reason + ".");
  SignedManifest result;
  try {
    result.manifest = parse_release_manifest(manifest_text);
  } catch (const ManifestError& error) {
    throw ReleaseRefused(error.what());
  }
  if (result.manifest.expires && *result.manifest.expires <= now) {
    throw ReleaseRefused("The release's manifest expired on " + format_utc_timestamp(*result.manifest.expires) + ".");
  }
  result.key_index = *check.key_index;
  result.trusted_comment = check.trusted_comment;
  return result;
}

SignedManifest read_signed_manifest(const ZipReader& archive, const std::vector<PublicKey>& keys, TimePoint now) {
  std::optional<std::uint64_t> manifest_index, signature_index;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    for (auto [wanted, found] : {std::pair{MANIFEST_MEMBER, &manifest_index}, std::pair{MANIFEST_SIGNATURE_MEMBER, &signature_index}}) {
      if (name != wanted) continue;
      if (*found) throw ReleaseRefused("The archive holds '" + name + "' twice.");
      *found = index;
    }
  }
  if (!manifest_index) throw ReleaseRefused("The archive has no manifest ('" + std::string(MANIFEST_MEMBER) + "').");
  if (!signature_index) {
    throw ReleaseRefused("The archive's manifest is not signed ('" + std::string(MANIFEST_SIGNATURE_MEMBER) +
                         "' is missing).");
  }
  const std::string manifest_text = read_small_member(archive, *manifest_index, "manifest");
  const std::string signature_text = read_small_member(archive, *signature_index, "manifest signature");
  return check_signed_manifest(manifest_text, signature_text, keys, now);
}

std::vector<std::string> membership_problems(const ZipReader& archive, const ReleaseManifest& manifest) {
  std::vector<std::string> problems;
  std::map<std::string_view, int> seen;
  for (const auto& entry : manifest.files) seen[entry.name] = 0;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    if (!is_listed_member(name)) continue;
    const auto found = seen.find(name);
    if (found == seen.end()) {
      problems.push_back("'" + name + "' is in the archive but not in the manifest.");
    } else if (++found->second == 2) {
      problems.push_back("'" + name + "' is in the archive twice.");
    }
  }
  for (const auto& [name, count] : seen) {
    if (count == 0) problems.push_back("'" + std::string(name) + "' is in the manifest but not in the archive.");
  }
  return problems;
}

std::optional<std::string> content_problem(const ManifestEntry& entry, std::uint64_t size, const Blake2b256& hash) {
  if (size != entry.size) {
    return "'" + entry.name + "' has " + std::to_string(size) + " bytes where the manifest lists " +
           std::to_string(entry.size) + ".";
  }
  if (hash != entry.hash) {
    return "'" + entry.name + "' does not have the content the manifest lists (BLAKE2b-256 " + to_hex(hash) +
           " instead of " + to_hex(entry.hash) + ").";
  }
  return std::nullopt;
}

std::vector<std::string> release_problems(const ZipReader& archive, const ReleaseManifest& manifest) {
  std::vector<std::string> problems = membership_problems(archive, manifest);
  std::vector<char> buffer(READ_CHUNK);
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    const ManifestEntry* entry = is_listed_member(name) ? manifest.find(name) : nullptr;
    if (entry == nullptr) continue;
    Blake2b256Hasher hasher;
    std::uint64_t size = 0;
    try {
      ZipMemberReader reader = archive.open_member(index);
      while (const std::size_t got = reader.read(buffer.data(), buffer.size())) {
        hasher.update(buffer.data(), got);
        size += got;
      }
    } catch (const ArchiveError& error) {
      problems.push_back(error.what());
      continue;
    }
    if (auto problem = content_problem(*entry, size, hasher.finish())) problems.push_back(*problem);
  }
  return problems;
}

}  // namespace tallemor

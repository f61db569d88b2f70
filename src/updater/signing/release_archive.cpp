#include "release_archive.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive_entry.h"
#include "encoded_text.h"
#include "member_names.h"
#include "minisign_signature.h"
#include "small_member.h"

namespace tallemor {

namespace {

// The manifest and its signature are read whole before either is checked, so
// each may be only as large as one can be.
// A signature is four lines: two comments and two base64 lines of about 100
// bytes. Ours are well under 1 KiB; 16 KiB leaves room for long comments.
constexpr std::uint64_t MAX_SIGNATURE_SIZE = 16 * 1024;
// The fields before the file list, with a version as long as a trusted
// comment can quote, its bytes escaped.
constexpr std::uint64_t MANIFEST_FIXED_ALLOWANCE = 128 * 1024;
// A member's lines but its name: the size, the hash, keys and indentation.
constexpr std::uint64_t MANIFEST_MEMBER_ALLOWANCE = 512;
// JSON writes a control character as six bytes ("\u0001").
constexpr std::uint64_t MANIFEST_NAME_BYTES_PER_BYTE = 6;
// Never more than this, however many members there are.
constexpr std::uint64_t MAX_MANIFEST_SIZE = 256ull * 1024 * 1024;

// The largest manifest the archive's members can have: it lists at most
// every member, by the name the directory gives. A few members can't bring a
// manifest of many megabytes to be inflated into memory.
std::uint64_t manifest_size_cap(const ZipReader& archive) {
  std::uint64_t cap = MANIFEST_FIXED_ALLOWANCE;
  for (std::uint64_t index = 0; index < archive.member_count() && cap < MAX_MANIFEST_SIZE; ++index) {
    cap += MANIFEST_MEMBER_ALLOWANCE + MANIFEST_NAME_BYTES_PER_BYTE * archive.member_name(index).size();
  }
  return std::min(cap, MAX_MANIFEST_SIZE);
}

}  // namespace

bool is_listed_member(std::string_view member_name) {
  return !is_folder_member(member_name) && !is_release_member(member_name);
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
  const std::string manifest_text = read_small_member(archive, *manifest_index, "manifest", manifest_size_cap(archive));
  const std::string signature_text =
      read_small_member(archive, *signature_index, "manifest signature", MAX_SIGNATURE_SIZE);
  return check_signed_manifest(manifest_text, signature_text, keys, now);
}

namespace {

// Each table describes a listed file's member as the directory has it: a
// table that lies about its member is refused before anything is fetched
// by it.
void check_chunk_tables(const ZipReader& archive, const ReleaseManifest& manifest, const ChunkedFiles& chunked) {
  std::map<std::string, std::uint64_t> members;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) members.emplace(archive.member_name(index), index);
  for (const ChunkTable& table : chunked.files) {
    const ManifestEntry* entry = is_listed_member(table.name) ? manifest.find(table.name) : nullptr;
    if (entry == nullptr) throw ReleaseRefused("The chunk table of '" + table.name + "' is for no file of the manifest.");
    if (table.size() != entry->size) {
      throw ReleaseRefused("The chunk table of '" + table.name + "' adds up to " + std::to_string(table.size()) +
                           " bytes, but the manifest lists " + std::to_string(entry->size) + ".");
    }
    const auto member = members.find(table.name);
    // A listed file without a member is refused by the membership checks.
    if (member == members.end()) continue;
    try {
      check_against_member(table, archive.member_stat(member->second));
    } catch (const ChunkTableError& error) {
      throw ReleaseRefused(error.what());
    }
  }
}

}  // namespace

ReleaseExtension read_release_extension(const ZipReader& archive, const ReleaseManifest& manifest) {
  std::optional<std::uint64_t> found;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    if (archive.member_name(index) != RELEASE_EXTENSION_MEMBER) continue;
    if (found) throw ReleaseRefused("The archive holds '" + std::string(RELEASE_EXTENSION_MEMBER) + "' twice.");
    found = index;
  }
  if (!found) return {};
  // Trusted only as far as the signature reaches: its listing and hash.
  const ManifestEntry* entry = manifest.find(RELEASE_EXTENSION_MEMBER);
  if (entry == nullptr) {
    throw ReleaseRefused("'" + std::string(RELEASE_EXTENSION_MEMBER) + "' is in the archive but not in the manifest.");
  }
  const std::string text = read_small_member(archive, *found, "release extension", MAX_RELEASE_EXTENSION_SIZE);
  if (auto problem = content_problem(*entry, text.size(), blake2b_256(text))) throw ReleaseRefused(*problem);
  ReleaseExtension extension;
  try {
    extension = parse_release_extension(text);
  } catch (const ReleaseExtensionError& error) {
    throw ReleaseRefused(error.what());
  }
  if (extension.chunked) check_chunk_tables(archive, manifest, *extension.chunked);
  return extension;
}

std::vector<std::string> membership_problems(const ZipReader& archive, const ReleaseManifest& manifest) {
  std::vector<std::string> problems;
  std::map<std::string_view, int> seen;
  for (const auto& entry : manifest.files) seen[entry.name] = 0;
  const SignatureCoverage coverage(manifest);
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    const ArchiveEntry entry = classify_entry(name, true);
    if (entry.becomes == ArchiveEntry::Becomes::ReleaseMember) continue;
    // Extraction creates a folder entry too: unsigned, a folder could stand
    // where the launcher reads a file of its own or of the game's.
    if (entry.folder_name) {
      if (!coverage.covers(name, entry)) problems.push_back("'" + name + "' is a folder with no listed file in it.");
      continue;
    }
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
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const std::string name = archive.member_name(index);
    const ManifestEntry* entry = is_listed_member(name) ? manifest.find(name) : nullptr;
    if (entry == nullptr) continue;
    Blake2b256Hasher hasher;
    std::uint64_t size = 0;
    try {
      read_member_content(archive, index, [&](const char* data, std::size_t got) {
        hasher.update(data, got);
        size += got;
      });
    } catch (const ArchiveError& error) {
      problems.push_back(error.what());
      continue;
    }
    if (auto problem = content_problem(*entry, size, hasher.finish())) problems.push_back(*problem);
  }
  return problems;
}

}  // namespace tallemor

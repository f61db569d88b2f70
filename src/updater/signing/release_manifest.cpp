/*
 * Converts the release manifest between JSON text and ReleaseManifest. Parsing is strict:
 * duplicate keys, unknown fields, wrong types and repeated file names all end in a ManifestError.
 * It leaves the files sorted by name, which ReleaseManifest::find depends on. Serialising sorts as
 * well, so the order in which files were added does not affect the text.
 */
#include "release_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "encoded_text.h"
#include "strict_json.h"

namespace tallemor {

namespace {

using json = nlohmann::json;

const std::set<std::string> MANIFEST_FIELDS{"format", "version", "sequence", "expires", "hash", "files"};
const std::set<std::string> ENTRY_FIELDS{"name", "size", std::string(MANIFEST_HASH)};

// `reason` completes a sentence that begins "The manifest" and ends with the full stop added here.
[[noreturn]] void refuse(const std::string& reason) { throw ManifestError("The manifest " + reason + "."); }

json parse_without_duplicate_keys(std::string_view text) {
  try {
    return parse_json_once_per_key(text);
  } catch (const JsonRefused& refusal) {
    refuse(refusal.what());
  }
}

// `where` is put directly before "has", so it is either empty, for the top level, or ends in a
// space.
void refuse_unknown_fields(const json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& item : object.items()) {
    if (!known.contains(item.key())) refuse(where + "has an unknown field \"" + item.key() + "\"");
  }
}

// The reference points into `object`, which must outlive it.
const json& field(const json& object, const std::string& name, const std::string& where) {
  const auto found = object.find(name);
  if (found == object.end()) refuse(where + "has no \"" + name + "\"");
  return *found;
}

// nlohmann stores a parsed 7 as unsigned and -7 as signed, so an integer that gets past the first
// test is reported as negative. 7.5, 7.0 and "7" reach the last line, as does an integer too large
// for 64 bits, which is parsed as a float.
std::uint64_t whole_number(const json& value, const std::string& name, const std::string& where) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) refuse(where + "has a negative \"" + name + "\"");
  refuse(where + "has a \"" + name + "\" that is not a whole number");
}

std::string text_field(const json& value, const std::string& name, const std::string& where) {
  if (!value.is_string()) refuse(where + "has a \"" + name + "\" that is not text");
  return value.get<std::string>();
}

// `index` counts from 0 but messages count from 1: index 0 is "file entry 1". Once the name is
// known, messages use it instead of the number.
ManifestEntry parse_entry(const json& item, std::size_t index) {
  const std::string where = "file entry " + std::to_string(index + 1) + " ";
  if (!item.is_object()) refuse("has a " + where + "that is not an object");
  refuse_unknown_fields(item, ENTRY_FIELDS, where);
  ManifestEntry entry;
  entry.name = text_field(field(item, "name", where), "name", where);
  const std::string named = "file entry '" + entry.name + "' ";
  // Must come before the back() call below, which is undefined on an empty string.
  if (entry.name.empty()) refuse("has an empty name in " + where);
  if (entry.name.find('\\') != std::string::npos) refuse("names '" + entry.name + "' with a backslash");
  if (entry.name.find('\0') != std::string::npos) refuse("names a file with a NUL character");
  if (entry.name.back() == '/') refuse("lists the folder '" + entry.name + "' as a file");
  // Neither could be listed: the manifest can't contain its own hash, and the signature is made
  // only after the manifest is complete.
  if (entry.name == MANIFEST_MEMBER || entry.name == MANIFEST_SIGNATURE_MEMBER) {
    refuse("lists itself or its signature as a file");
  }
  entry.size = whole_number(field(item, "size", named), "size", named);
  const std::string hash_name(MANIFEST_HASH);
  const std::string hex = text_field(field(item, hash_name, named), hash_name, named);
  const auto bytes = from_lowercase_hex(hex);
  // Two digits make a byte, so 64 digits fill the 32-byte hash. The length has to match before the
  // copy below, which writes as many bytes as were decoded.
  if (!bytes || bytes->size() != entry.hash.size()) {
    refuse("has a " + named + "whose hash is not 64 lowercase hexadecimal digits");
  }
  std::copy(bytes->begin(), bytes->end(), entry.hash.begin());
  return entry;
}

}  // namespace

// The pointer refers to an element of `files` and is valid only until that vector changes. On an
// unsorted list the binary search can miss a name that is there.
const ManifestEntry* ReleaseManifest::find(std::string_view name) const {
  // Files are sorted by name, as parsing leaves them.
  const auto found = std::lower_bound(files.begin(), files.end(), name,
                                      [](const ManifestEntry& entry, std::string_view key) { return entry.name < key; });
  // lower_bound gives the first name not less than the key, so equality still has to be tested:
  // with "a" and "c" listed, looking for "b" lands on "c" and returns null.
  return found != files.end() && found->name == name ? &*found : nullptr;
}

ReleaseManifest parse_release_manifest(std::string_view json_text) {
  const json document = parse_without_duplicate_keys(json_text);
  if (!document.is_object()) refuse("is not a JSON object");
  refuse_unknown_fields(document, MANIFEST_FIELDS, "");

  ReleaseManifest manifest;
  const json& format = field(document, "format", "");
  // The type is tested first, since get() on text would throw nlohmann's error instead of a
  // ManifestError.
  if (!format.is_number_integer() || format.get<std::int64_t>() != MANIFEST_FORMAT) {
    refuse("has format " + format.dump() + ", which this launcher does not know (it knows format 1)");
  }
  manifest.version = text_field(field(document, "version", ""), "version", "");
  if (manifest.version.empty() || manifest.version.find_first_of("\r\n") != std::string::npos) {
    refuse("has an empty version or one of more than one line");
  }
  manifest.sequence = whole_number(field(document, "sequence", ""), "sequence", "");
  // The one optional field. Without it `expires` stays empty; if present, it must parse, so a
  // mistyped expiry is never taken for none.
  if (const auto expires = document.find("expires"); expires != document.end()) {
    const std::string text = text_field(*expires, "expires", "");
    manifest.expires = parse_utc_timestamp(text);
    if (!manifest.expires) refuse("has an expiry \"" + text + "\" not of the form 2027-01-31T12:00:00Z");
  }
  const std::string hash = text_field(field(document, "hash", ""), "hash", "");
  if (hash != MANIFEST_HASH) refuse("names the hash \"" + hash + "\" instead of \"blake2b-256\"");

  const json& files = field(document, "files", "");
  if (!files.is_array()) refuse("has a \"files\" that is not a list");
  manifest.files.reserve(files.size());
  // Parsed in the text's order and sorted afterwards, so an entry number in a message matches its
  // position in the file.
  for (std::size_t index = 0; index < files.size(); ++index) manifest.files.push_back(parse_entry(files[index], index));
  std::sort(manifest.files.begin(), manifest.files.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; });
  // Sorting has put equal names side by side, so comparing neighbours finds every repeat.
  const auto twice = std::adjacent_find(manifest.files.begin(), manifest.files.end(),
                                        [](const ManifestEntry& a, const ManifestEntry& b) { return a.name == b.name; });
  if (twice != manifest.files.end()) refuse("lists '" + twice->name + "' twice");
  return manifest;
}

std::string serialise_release_manifest(const ReleaseManifest& manifest) {
  // Sorts pointers, which leaves the caller's manifest as it was and copies no entries.
  std::vector<const ManifestEntry*> sorted;
  for (const auto& entry : manifest.files) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const ManifestEntry* a, const ManifestEntry* b) { return a->name < b->name; });

  // ordered_json writes keys in the order they are added, where plain json would sort them by
  // name.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ManifestEntry* entry : sorted) {
    nlohmann::ordered_json item;
    item["name"] = entry->name;
    item["size"] = entry->size;
    item[std::string(MANIFEST_HASH)] = to_hex(entry->hash);
    files.push_back(std::move(item));
  }
  nlohmann::ordered_json document;
  document["format"] = manifest.format;
  document["version"] = manifest.version;
  document["sequence"] = manifest.sequence;
  if (manifest.expires) document["expires"] = format_utc_timestamp(*manifest.expires);
  document["hash"] = MANIFEST_HASH;
  document["files"] = std::move(files);
  return document.dump(2) + "\n";
}

}  // namespace tallemor

/*
 * Converts the release extension between JSON text and ReleaseExtension. Parsing requires the
 * known format, then takes the channel and the chunk tables if present, and reports failures as
 * ReleaseExtensionError. Serialising writes the same fields back in a fixed order.
 */
#include "release_extension.h"

#include <set>

#include "release_channel.h"
#include "strict_json.h"

namespace tallemor {

namespace {

const std::set<std::string> KNOWN_FIELDS{"format", "channel", "chunked"};

[[noreturn]] void refuse(const std::string& reason) {
  throw ReleaseExtensionError("The release extension ('" + std::string(RELEASE_EXTENSION_MEMBER) + "') " + reason + ".");
}

}  // namespace

ReleaseExtension parse_release_extension(std::string_view json_text) {
  nlohmann::json document;
  try {
    // The predicate tells the parser which keys matter here; others are not refused, unlike in the
    // manifest.
    document = parse_json_once_per_key(json_text, [](const std::string& key) { return KNOWN_FIELDS.contains(key); });
  } catch (const JsonRefused& refusal) {
    refuse(refusal.what());
  }
  if (!document.is_object()) refuse("is not a JSON object");
  ReleaseExtension extension;
  const auto format = document.find("format");
  if (format == document.end()) refuse("has no \"format\"");
  // The type test comes first because get() throws nlohmann's own error for text. 1.0 is refused
  // too, being a float.
  if (!format->is_number_integer() || format->get<std::int64_t>() != RELEASE_EXTENSION_FORMAT) {
    refuse("has format " + format->dump() + ", which this launcher does not know (it knows format 1)");
  }
  if (const auto channel = document.find("channel"); channel != document.end()) {
    if (!channel->is_string()) refuse("has a \"channel\" that is not text");
    const std::string name = channel->get<std::string>();
    if (auto problem = channel_name_problem(name)) refuse("names a channel that can't be one: " + *problem);
    extension.channel = name;
  }
  if (const auto chunked = document.find("chunked"); chunked != document.end()) {
    try {
      // When this throws, the assignment never happens and `chunked` stays empty.
      extension.chunked = chunked_files_from_json(*chunked);
    } catch (const UnknownChunkingError&) {
      // Fetched whole, as from a release without tables.
    } catch (const ChunkTableError& error) {
      refuse(std::string("holds chunk tables the launcher can't use: ") + error.what());
    }
  }
  return extension;
}

std::string serialise_release_extension(const ReleaseExtension& extension) {
  nlohmann::ordered_json document;
  document["format"] = extension.format;
  if (extension.channel) document["channel"] = *extension.channel;
  if (extension.chunked) {
    // Parsed into ordered_json so that the tables keep the key order of their own text.
    document["chunked"] = nlohmann::ordered_json::parse(serialise_chunked_files(*extension.chunked));
    return document.dump() + "\n";
  }
  return document.dump(2) + "\n";
}

}  // namespace tallemor

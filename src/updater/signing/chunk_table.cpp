/*
 * Turns the JSON chunk tables into ChunkedFiles and back, and compares a table with the archive
 * member it describes. Parsing runs in two stages: the text is read with duplicate keys and
 * overlong tables refused on the way, then the document is checked field by field, table by table
 * and chunk by chunk. Parsed tables end up sorted by name, which find relies on. Whether a table
 * fits its member is a separate step, check_against_member, since parsing sees no archive.
 */
#include "chunk_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "encoded_text.h"

namespace tallemor {

namespace {

using json = nlohmann::json;

// The largest integer every JSON reader keeps exactly.
constexpr std::uint64_t MAX_JSON_INTEGER = (std::uint64_t{1} << 53) - 1;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;

// The reason continues the sentence "The chunk tables ...", so callers pass a verb phrase without
// its full stop. Being noreturn, it can also end a function that must return a value.
[[noreturn]] void refuse(const std::string& reason) { throw ChunkTableError("The chunk tables " + reason + "."); }

// nlohmann keeps the last of two equal keys; another reader might keep the
// first, so a text with both would mean two things.
// Rows are counted as they are read, so a table past the bound is refused
// before it is held whole.
json parse_without_duplicate_keys(std::string_view text, std::size_t max_chunks) {
  // One set of keys for each object still open, innermost last. The same key in two sibling
  // objects is fine, since each gets its own set.
  std::vector<std::set<std::string>> open_objects;
  std::size_t rows = 0;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // document, "files", a file, "chunks": a row starts at depth 4.
    if (event == json::parse_event_t::array_start && depth == 4 && ++rows > max_chunks) {
      refuse("have more than " + std::to_string(max_chunks) + " chunks for one file");
    }
    // Depth 3 is a key of a file's object, so the count starts afresh before each "chunks" and the
    // bound holds for one file, not for all of them together.
    if (event == json::parse_event_t::key && depth == 3) rows = 0;
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == json::parse_event_t::key) {
      if (!open_objects.back().insert(parsed.get<std::string>()).second) {
        refuse("have the field \"" + parsed.get<std::string>() + "\" twice in one object");
      }
    }
    // True keeps the value; the callback only watches and drops nothing from the document.
    return true;
  };
  try {
    // A refusal thrown by the callback is no json::exception, so it passes the handler below with
    // its own message.
    return json::parse(text.begin(), text.end(), callback);
  } catch (const json::exception& error) {
    refuse(std::string("are not valid JSON (") + error.what() + ")");
  }
}

// The object must have exactly these fields. Callers then index it by name without looking first,
// which a const json allows only for keys that exist.
void expect_fields(const json& object, const std::set<std::string>& fields, const std::string& where) {
  for (const auto& item : object.items()) {
    if (!fields.contains(item.key())) refuse("have an unknown field \"" + item.key() + "\" in " + where);
  }
  for (const auto& name : fields) {
    if (!object.contains(name)) refuse("have no \"" + name + "\" in " + where);
  }
}

std::uint64_t whole_number(const json& value, const std::string& what) {
  // Refuses -1, 1.0 and "1" alike: only an integer without a sign or fraction is parsed as
  // unsigned.
  if (!value.is_number_unsigned()) refuse("have " + what + " that is not a whole number");
  const auto number = value.get<std::uint64_t>();
  // 9007199254740991 passes and 9007199254740992 is refused. Later sums rely on each number
  // staying within this bound.
  if (number > MAX_JSON_INTEGER) refuse("have " + what + " larger than JSON numbers hold exactly");
  return number;
}

ChunkingParameters parse_parameters(const json& value) {
  if (!value.is_object()) refuse("have \"parameters\" that are not an object");
  expect_fields(value, {"algorithm", "min", "average", "max"}, "the parameters");
  const json& algorithm = value["algorithm"];
  if (!algorithm.is_string()) refuse("name an algorithm that is not text");
  const ChunkingParameters known = GEAR_1_CHUNKING;
  // The name is compared first and && stops at the first difference, so another algorithm's
  // numbers are never looked at. With the known name, a minimum that is not a whole number is a
  // plain refusal, not unknown chunking.
  const bool same = algorithm.get<std::string>() == known.algorithm &&
                    whole_number(value["min"], "a minimum") == known.min &&
                    whole_number(value["average"], "an average") == known.average &&
                    whole_number(value["max"], "a maximum") == known.max;
  if (!same) {
    throw UnknownChunkingError("The chunk tables use chunking parameters this launcher does not know (" + value.dump() + "; it knows " +
           std::string(known.algorithm) + " with min " + std::to_string(known.min) + ", average " +
           std::to_string(known.average) + " and max " + std::to_string(known.max) + ").");
  }
  return known;
}

void check_name(const std::string& name, const std::string& where) {
  if (name.empty()) refuse("have an empty name in " + where);
  if (name.find('\0') != std::string::npos) refuse("name a file with a NUL character");
  if (name.find('\\') != std::string::npos) refuse("name '" + name + "' with a backslash");
  if (name.back() == '/') refuse("name the folder '" + name + "' as a file");
}

TableChunk parse_chunk(const json& row, const std::string& where) {
  if (!row.is_array() || row.size() != 4) refuse("have " + where + " that is not [offset, length, hash, stored offset]");
  TableChunk chunk;
  chunk.offset = whole_number(row[0], where + " whose offset");
  chunk.length = whole_number(row[1], where + " whose length");
  if (!row[2].is_string()) refuse("have " + where + " whose hash is not text");
  const auto bytes = from_lowercase_hex(row[2].get<std::string>());
  // The hash has a fixed 32 bytes, so the length must be settled before the copy below writes into
  // it.
  if (!bytes || bytes->size() != chunk.hash.size()) {
    refuse("have " + where + " whose hash is not 64 lowercase hexadecimal digits");
  }
  std::copy(bytes->begin(), bytes->end(), chunk.hash.begin());
  chunk.stored_offset = whole_number(row[3], where + " whose stored offset");
  return chunk;
}

// Contiguous from 0, lengths within the parameters, stored offsets strictly
// increasing from 0, nothing past 2^53 - 1.
void check_chunks(const ChunkTable& table, const ChunkingParameters& parameters) {
  std::uint64_t expected_offset = 0;
  for (std::size_t index = 0; index < table.chunks.size(); ++index) {
    const TableChunk& chunk = table.chunks[index];
    const std::string where = "chunk " + std::to_string(index + 1) + " of '" + table.name + "'";
    // After a chunk at 0 of 1048576 bytes the next must start at exactly 1048576: a gap, an
    // overlap or a swapped pair stops here.
    if (chunk.offset != expected_offset) {
      refuse("have " + where + " at offset " + std::to_string(chunk.offset) + " where " +
             std::to_string(expected_offset) + " follows the chunk before (chunks must be contiguous from 0)");
    }
    const bool last = index + 1 == table.chunks.size();
    // The content may end anywhere, so only the last chunk may fall below the minimum. With a
    // minimum of 262144, 1000 bytes pass at the end and are refused before it; 0 bytes are refused
    // everywhere.
    if (chunk.length > parameters.max || chunk.length == 0 || (!last && chunk.length < parameters.min)) {
      refuse("have " + where + " of " + std::to_string(chunk.length) + " bytes, outside the parameters' " +
             std::to_string(parameters.min) + " to " + std::to_string(parameters.max));
    }
    // Compared by subtraction, so nothing can wrap: whole_number already kept the offset at or
    // below the maximum.
    if (chunk.length > MAX_JSON_INTEGER - chunk.offset) refuse("have " + where + " that ends past 2^53 - 1");
    expected_offset = chunk.offset + chunk.length;
    // The first chunk is a case of its own because it has no predecessor to index. Strict growth
    // gives every chunk before the last at least one stored byte.
    if (index == 0 ? chunk.stored_offset != 0 : chunk.stored_offset <= table.chunks[index - 1].stored_offset) {
      refuse("have " + where + " whose stored offset " + std::to_string(chunk.stored_offset) +
             (index == 0 ? " is not 0" : " does not follow the chunk before's"));
    }
  }
}

ChunkTable parse_table(const json& value, std::size_t index, const ChunkingParameters& parameters,
                       std::size_t max_chunks) {
  // Counted from 1 in the document's order; it points at the file in messages until the name is
  // known.
  const std::string where = "file " + std::to_string(index + 1);
  if (!value.is_object()) refuse("have " + where + " that is not an object");
  expect_fields(value, {"name", "chunks"}, where);
  ChunkTable table;
  if (!value["name"].is_string()) refuse("have a name that is not text in " + where);
  table.name = value["name"].get<std::string>();
  check_name(table.name, where);
  const json& chunks = value["chunks"];
  if (!chunks.is_array()) refuse("have \"chunks\" that are not a list for '" + table.name + "'");
  if (chunks.empty()) refuse("have no chunks for '" + table.name + "'");
  // Checked here as well because chunked_files_from_json can be handed a document that never went
  // through the counting parse.
  if (chunks.size() > max_chunks) {
    refuse("have more than " + std::to_string(max_chunks) + " chunks for one file");
  }
  table.chunks.reserve(chunks.size());
  for (std::size_t row = 0; row < chunks.size(); ++row) {
    table.chunks.push_back(parse_chunk(chunks[row], "chunk " + std::to_string(row + 1) + " of '" + table.name + "'"));
  }
  check_chunks(table, parameters);
  return table;
}

}  // namespace

// A binary search, so files must be sorted by name; in an unsorted list it can miss a name that is
// there. The pointer refers into files and lasts only until that vector changes.
const ChunkTable* ChunkedFiles::find(std::string_view name) const {
  const auto found = std::lower_bound(files.begin(), files.end(), name,
                                      [](const ChunkTable& table, std::string_view key) { return table.name < key; });
  // lower_bound gives the first name not less than the key, which may be a different one, hence
  // the comparison.
  return found != files.end() && found->name == name ? &*found : nullptr;
}

ChunkedFiles parse_chunked_files(std::string_view json_text, std::size_t max_chunks) {
  return chunked_files_from_json(parse_without_duplicate_keys(json_text, max_chunks), max_chunks);
}

ChunkedFiles chunked_files_from_json(const json& document, std::size_t max_chunks) {
  if (!document.is_object()) refuse("are not a JSON object");
  expect_fields(document, {"parameters", "files"}, "the tables");
  ChunkedFiles chunked;
  chunked.parameters = parse_parameters(document["parameters"]);
  const json& files = document["files"];
  if (!files.is_array()) refuse("have \"files\" that are not a list");
  chunked.files.reserve(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    chunked.files.push_back(parse_table(files[index], index, chunked.parameters, max_chunks));
  }
  // The document may list files in any order. Sorting serves find and also brings equal names side
  // by side, where adjacent_find can see them.
  std::sort(chunked.files.begin(), chunked.files.end(),
            [](const ChunkTable& a, const ChunkTable& b) { return a.name < b.name; });
  const auto twice = std::adjacent_find(chunked.files.begin(), chunked.files.end(),
                                        [](const ChunkTable& a, const ChunkTable& b) { return a.name == b.name; });
  if (twice != chunked.files.end()) refuse("list '" + twice->name + "' twice");
  return chunked;
}

std::string serialise_chunked_files(const ChunkedFiles& chunked) {
  // Pointers are sorted instead of tables, so the caller's order stays as it was and no chunk list
  // is copied.
  std::vector<const ChunkTable*> sorted;
  for (const auto& table : chunked.files) sorted.push_back(&table);
  std::sort(sorted.begin(), sorted.end(), [](const ChunkTable* a, const ChunkTable* b) { return a->name < b->name; });

  // ordered_json keeps fields as inserted; plain json would sort them and put "files" before
  // "parameters".
  nlohmann::ordered_json parameters;
  parameters["algorithm"] = chunked.parameters.algorithm;
  parameters["min"] = chunked.parameters.min;
  parameters["average"] = chunked.parameters.average;
  parameters["max"] = chunked.parameters.max;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ChunkTable* table : sorted) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const TableChunk& chunk : table->chunks) {
      // Four values in braces become one array, in the order parse_chunk reads them.
      rows.push_back({chunk.offset, chunk.length, to_hex(chunk.hash), chunk.stored_offset});
    }
    nlohmann::ordered_json file;
    file["name"] = table->name;
    file["chunks"] = std::move(rows);
    files.push_back(std::move(file));
  }
  nlohmann::ordered_json document;
  document["parameters"] = std::move(parameters);
  document["files"] = std::move(files);
  return document.dump();
}

void check_against_member(const ChunkTable& table, const ZipMemberStat& member) {
  const std::string named = "The chunk table of '" + table.name + "' ";
  if (member.encrypted) throw ChunkTableError(named + "describes an encrypted member.");
  if (member.compression != METHOD_STORED && member.compression != METHOD_DEFLATE) {
    throw ChunkTableError(named + "describes a member compressed with " + compression_name(member.compression) +
                          ", not stored or Deflate.");
  }
  // Parsing refuses an empty table, but one built in code can still be empty, and back() below
  // needs a chunk.
  if (table.chunks.empty()) throw ChunkTableError(named + "has no chunks.");
  // size() is the end of the last chunk, which equals the sum of the lengths because parsed chunks
  // are contiguous: 1048576 and 1310720 bytes need a member of 2359296.
  if (table.size() != member.size) {
    throw ChunkTableError(named + "adds up to " + std::to_string(table.size()) + " bytes, but the member holds " +
                          std::to_string(member.size) + ".");
  }
  // The last stored offset is the highest in a parsed table, so it answers for the others.
  // Equality is refused too, as it would leave the last chunk no stored bytes.
  if (table.chunks.back().stored_offset >= member.compressed_size) {
    throw ChunkTableError(named + "has a chunk whose stored bytes start at " +
                          std::to_string(table.chunks.back().stored_offset) + ", past the member's " +
                          std::to_string(member.compressed_size) + " stored bytes.");
  }
  // Stored data is the content itself, byte for byte, so both sizes and both offsets of every
  // chunk have to agree. Deflate gives no such relation to test.
  if (member.compression == METHOD_STORED) {
    if (member.compressed_size != member.size) {
      throw ChunkTableError(named + "describes a stored member whose stored size is not its size.");
    }
    for (const TableChunk& chunk : table.chunks) {
      if (chunk.stored_offset != chunk.offset) {
        throw ChunkTableError(named + "places the stored bytes of the chunk at " + std::to_string(chunk.offset) +
                              " elsewhere in a stored member.");
      }
    }
  }
}

}  // namespace tallemor

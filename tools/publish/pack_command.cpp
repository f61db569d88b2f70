// tallemor_publish pack SOURCE_FOLDER ARCHIVE --version TEXT --sequence N
//                       --secret-key SEC [--expires-days D] [--channel NAME]
//                       [--previous OLD.zip]

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <span>
#include <sstream>

#include "between_passes.h"
#include "chunk_check.h"
#include "chunk_table.h"
#include "command_options.h"
#include "content_chunker.h"
#include "crc32.h"
#include "commands.h"
#include "deflate_trial.h"
#include "encoded_text.h"
#include "key_input.h"
#include "path_containment.h"
#include "minisign_signature.h"
#include "release_archive.h"
#include "release_cost.h"
#include "release_channel.h"
#include "release_extension.h"
#include "replace_file.h"
#include "sodium_ready.h"
#include "source_tree.h"
#include "text.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t READ_CHUNK = 256 * 1024;
// The largest integer every JSON reader keeps exactly (2^53 - 1).
constexpr unsigned long long MAX_SEQUENCE = 9007199254740991ull;
// The version goes into the signature's trusted comment, and a launcher reads
// a signature of a few KiB at most: far above any real version text.
constexpr std::size_t MAX_VERSION_BYTES = 1024;
constexpr unsigned long long MAX_EXPIRES_DAYS = 36500;

// Files larger than this are cut into chunks, so an update that changes a
// little of one can fetch the chunks around the change alone: game data
// files of hundreds of MiB. Below it a file is about as cheap to fetch whole
// as a few of its chunks.
constexpr std::uint64_t CHUNKED_THRESHOLD = 8ull << 20;

struct PackedFile {
  const SourceItem* item;
  tallemor::ManifestEntry entry;
  bool deflate = false;
  // For a chunked file: its table, CRC-32 and compressed size.
  std::optional<tallemor::ChunkTable> table;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
};

// Cuts a large file into chunks while it hashes it and tries Deflate with a
// full flush where each chunk after the first starts, the way it is then
// written; stored when that doesn't make it smaller.
PackedFile measure_chunked(const SourceItem& item) {
  std::ifstream in(item.path, std::ios::binary);
  if (!in) throw std::runtime_error("'" + item.name + "' can't be read.");
  tallemor::Blake2b256Hasher hasher;
  tallemor::ChunkHasher chunks;
  DeflateTrial trial;
  std::vector<std::uint64_t> stored_offsets{0};
  bool chunk_ended = false;
  std::uint32_t crc = 0;
  std::vector<char> buffer(READ_CHUNK);
  std::uint64_t size = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    hasher.update(buffer.data(), got);
    crc = tallemor::crc32_update(crc, buffer.data(), got);
    chunks.feed({reinterpret_cast<const std::uint8_t*>(buffer.data()), got},
                [&](std::span<const std::uint8_t> piece, bool ended) {
                  // Flushed only once the next chunk has a byte: none after the last.
                  if (chunk_ended) stored_offsets.push_back(trial.full_flush());
                  trial.update(piece.data(), piece.size());
                  chunk_ended = ended;
                });
    size += got;
  }
  if (in.bad()) throw std::runtime_error("'" + item.name + "' can't be read.");
  PackedFile file{&item, {item.name, size, hasher.finish()}, false, {}, 0, 0};
  const std::uint64_t compressed = trial.finish();
  file.deflate = compressed < size;
  file.crc = crc;
  file.compressed_size = file.deflate ? compressed : size;
  tallemor::ChunkTable table{item.name, {}};
  const auto found = chunks.finish();
  for (std::size_t i = 0; i < found.size(); ++i) {
    table.chunks.push_back({found[i].offset, found[i].length, found[i].hash,
                            file.deflate ? stored_offsets.at(i) : found[i].offset});
  }
  file.table = std::move(table);
  return file;
}

// Hashes the file and tries Deflate on it in one read.
PackedFile measure(const SourceItem& item, std::uint64_t size_on_disk) {
  if (size_on_disk > CHUNKED_THRESHOLD) return measure_chunked(item);
  std::ifstream in(item.path, std::ios::binary);
  if (!in) throw std::runtime_error("'" + item.name + "' can't be read.");
  tallemor::Blake2b256Hasher hasher;
  DeflateTrial trial;
  std::vector<char> buffer(READ_CHUNK);
  std::uint64_t size = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    hasher.update(buffer.data(), got);
    trial.update(buffer.data(), got);
    size += got;
  }
  if (in.bad()) throw std::runtime_error("'" + item.name + "' can't be read.");
  PackedFile file{&item, {item.name, size, hasher.finish()}, false, {}, 0, 0};
  file.deflate = size > 0 && trial.finish() < size;
  return file;
}

// The same choice as in measure, for content already in memory: the manifest and its signature.
bool deflate_shrinks(std::string_view content) {
  DeflateTrial trial;
  trial.update(content.data(), content.size());
  return !content.empty() && trial.finish() < content.size();
}

// The archive's name while it is written, beside the archive so the last step
// is a rename on one file system; removed unless it became the archive.
class TemporaryArchivePath {
 public:
  // For "out.zip" the name is ".out.zip.partial-" and twelve hex digits from the six random bytes,
  // so runs packing to the same archive don't write to one another's file.
  explicit TemporaryArchivePath(const fs::path& archive) {
    tallemor::ensure_sodium_ready();
    std::array<std::uint8_t, 6> random;
    randombytes_buf(random.data(), random.size());
    path_ = archive.parent_path() / tallemor::path_from_utf8("." + tallemor::path_to_utf8(archive.filename()) +
                                                             ".partial-" + tallemor::to_hex(random));
  }
  ~TemporaryArchivePath() {
    std::error_code ignored;
    // This also runs while an exception unwinds run_pack, so a failed pack leaves no partial
    // archive behind; a failure to remove it is ignored, as a destructor must not throw.
    if (!kept_) fs::remove(path_, ignored);
  }
  TemporaryArchivePath(const TemporaryArchivePath&) = delete;
  TemporaryArchivePath& operator=(const TemporaryArchivePath&) = delete;
  const fs::path& path() const { return path_; }
  void moved_into_place() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

std::string plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

int run_pack(const std::vector<std::string>& arguments) {
  const CommandOptions options(arguments, {.positional_count = 2,
                                           .required = {"--version", "--sequence", "--secret-key"},
                                           .optional = {"--expires-days", "--channel", "--previous"}});
  const fs::path source = tallemor::path_from_utf8(options.positional(0));
  const fs::path archive = fs::absolute(tallemor::path_from_utf8(options.positional(1)));
  const std::string version = *options.value("--version");
  if (tallemor::trim_whitespace(version).empty() || version.find_first_of("\r\n") != std::string::npos ||
      !tallemor::is_valid_utf8(version)) {
    throw UsageError("--version takes one line of text");
  }
  if (version.size() > MAX_VERSION_BYTES) {
    throw UsageError("--version takes at most " + std::to_string(MAX_VERSION_BYTES) + " bytes");
  }
  const auto sequence = whole_number_option(*options.value("--sequence"), "--sequence", MAX_SEQUENCE);
  std::optional<unsigned long long> expires_days;
  if (auto days = options.value("--expires-days")) {
    expires_days = whole_number_option(*days, "--expires-days", MAX_EXPIRES_DAYS);
    if (*expires_days == 0) throw UsageError("--expires-days is at least 1");
  }
  // Checked by the launcher's own rule, so every channel packed can be followed.
  std::optional<std::string> channel = options.value("--channel");
  if (channel) {
    if (auto problem = tallemor::channel_name_problem(*channel)) throw UsageError("--channel: " + *problem);
  }
  std::error_code error;
  if (fs::is_directory(source, error) && tallemor::is_within(fs::weakly_canonical(fs::absolute(source)),
                                                              fs::weakly_canonical(archive))) {
    throw std::runtime_error("The archive can't be written inside the folder it packs.");
  }
  if (fs::is_directory(archive, error)) throw std::runtime_error("'" + options.positional(1) + "' is a folder.");

  // Opened before packing, so a previous release that can't be read fails
  // the command before anything is written.
  std::optional<fs::path> previous;
  if (auto named = options.value("--previous")) {
    previous = tallemor::path_from_utf8(*named);
    (void)tallemor::ZipReader(*previous);
  }
  const tallemor::SecretKey key = load_secret_key(tallemor::path_from_utf8(*options.value("--secret-key")));
  const std::vector<SourceItem> items = list_source_tree(source);

  std::vector<PackedFile> files;
  tallemor::ReleaseManifest manifest;
  manifest.version = version;
  manifest.sequence = sequence;
  if (expires_days) {
    manifest.expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                       std::chrono::days(*expires_days);
  }
  std::uint64_t total = 0;
  for (const SourceItem& item : items) {
    if (item.folder) continue;
    files.push_back(measure(item, fs::file_size(item.path)));
    manifest.files.push_back(files.back().entry);
    total += files.back().entry.size;
  }
  between_passes();
  tallemor::ChunkedFiles chunked;
  for (const PackedFile& file : files) {
    if (file.table) chunked.files.push_back(*file.table);
  }
  std::sort(chunked.files.begin(), chunked.files.end(),
            [](const tallemor::ChunkTable& a, const tallemor::ChunkTable& b) { return a.name < b.name; });
  std::optional<tallemor::ReleaseExtension> extension;
  if (channel || !chunked.files.empty()) {
    extension = tallemor::ReleaseExtension{.channel = channel, .chunked = {}};
    if (!chunked.files.empty()) extension->chunked = chunked;
  }
  // Listed like a file, so the signature covers it and a launcher that knows
  // no extension installs the release all the same. Without a channel or a
  // large file there is none: such a release is byte for byte what earlier
  // publishers made.
  std::string extension_text;
  if (extension) {
    extension_text = tallemor::serialise_release_extension(*extension);
    manifest.files.push_back({std::string(tallemor::RELEASE_EXTENSION_MEMBER), extension_text.size(),
                              tallemor::blake2b_256(extension_text)});
  }
  const std::string manifest_text = tallemor::serialise_release_manifest(manifest);
  // Deterministic: Ed25519 signatures are, and the comment holds no time.
  const std::string signature_text = tallemor::sign_message(
      manifest_text, key, "release " + version + " sequence " + std::to_string(sequence), "signature of a Tallemor release");

  TemporaryArchivePath temporary(archive);
  {
    ZipWriter writer(temporary.path());
    writer.add_bytes(std::string(tallemor::MANIFEST_MEMBER), manifest_text, deflate_shrinks(manifest_text));
    writer.add_bytes(std::string(tallemor::MANIFEST_SIGNATURE_MEMBER), signature_text, deflate_shrinks(signature_text));
    // Beside the manifest: a launcher reading in place fetches the three together.
    if (extension) {
      writer.add_bytes(std::string(tallemor::RELEASE_EXTENSION_MEMBER), extension_text, deflate_shrinks(extension_text));
    }
    // Only files: the signature covers the files the manifest lists and the
    // folders they lie in, and a launcher refuses any other folder entry.
    auto file = files.begin();
    for (const SourceItem& item : items) {
      if (item.folder) continue;
      if (file->table && file->deflate) {
        writer.add_chunked_deflate(item.name, item.path, file->entry.size, file->entry.hash, file->crc,
                                   file->compressed_size, *file->table);
      } else {
        writer.add_file(item.name, item.path, file->entry.size, file->entry.hash, file->deflate);
      }
      ++file;
    }
    writer.close();
  }

  // The archive is read back as the launcher will read it before it takes
  // the place of an earlier one.
  {
    const tallemor::ZipReader written(temporary.path());
    const auto release = tallemor::read_signed_manifest(written, {key.public_key()}, std::chrono::system_clock::now());
    auto problems = tallemor::release_problems(written, release.manifest);
    if (problems.empty() && tallemor::read_release_extension(written, release.manifest) !=
                                extension.value_or(tallemor::ReleaseExtension{})) {
      problems.push_back("its release extension does not read back as written");
    }
    // Each chunk alone is what its table says, as a launcher will fetch it.
    for (std::uint64_t index = 0; problems.empty() && index < written.member_count(); ++index) {
      const tallemor::ChunkTable* table = chunked.find(written.member_name(index));
      if (table == nullptr) continue;
      if (auto problem = chunk_problem(written, index, *table)) problems.push_back(*problem);
    }
    if (!problems.empty()) throw std::runtime_error("The written archive does not verify: " + problems.front());
  }
  // Reckoned before the archive takes its place: the previous release may be
  // the file it replaces.
  std::optional<ReleaseCost> cost;
  if (previous) cost = release_cost(*previous, temporary.path());
  tallemor::replace_file_atomically(temporary.path(), archive);
  temporary.moved_into_place();

  std::cout << "Packed " << plural(files.size(), "file") << " (" << total << " bytes) into '"
            << tallemor::path_to_utf8(archive) << "': version " << version << ", sequence " << sequence
            << (manifest.expires ? ", expires " + tallemor::format_utc_timestamp(*manifest.expires) : std::string())
            << (channel ? ", channel " + *channel : std::string())
            << ", signed with key " << tallemor::key_id_text(key.id()) << ".\n";
  const auto empty_folders = static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const SourceItem& item) { return item.folder; }));
  if (empty_folders > 0) {
    std::cout << "Left out " << plural(empty_folders, "empty folder")
              << ": a signed release holds only folders that hold files.\n";
  }
  if (!chunked.files.empty()) {
    std::uint64_t described = 0;
    std::size_t rows = 0;
    for (const auto& table : chunked.files) {
      described += table.size();
      rows += table.chunks.size();
    }
    const std::uint64_t table_bytes = tallemor::serialise_chunked_files(chunked).size();
    std::ostringstream share;
    share << std::fixed << std::setprecision(3) << 100.0 * static_cast<double>(table_bytes) / static_cast<double>(described);
    std::cout << "Cut " << plural(chunked.files.size(), "large file") << " (over " << (CHUNKED_THRESHOLD >> 20)
              << " MiB, " << described << " bytes) into " << plural(rows, "chunk") << " of "
              << tallemor::GEAR_1_CHUNKING.algorithm << "; their tables take " << table_bytes << " bytes ("
              << share.str() << "% of the bytes they describe).\n";
  }
  if (cost) std::cout << "From '" << *options.value("--previous") << "' a player fetches:\n" << describe_release_cost(*cost);
  return 0;
}

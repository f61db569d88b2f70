/*
 * Writes a new zip archive through libzip in two phases. The add methods register members, each
 * with the same fixed time, and the content of files is read only when close() runs, through the
 * callbacks of the two source structs. These hash what they read and make close() fail if a file
 * is no longer what was measured. The writer keeps their states until it is destroyed, because
 * libzip holds bare pointers to them, and the archive handle must go before they do.
 */
#include "zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include "text.h"

namespace {

// 1980-01-01 00:00 in local time: libzip writes the DOS time of the local
// calendar, so this gives the same stamp in every time zone.
time_t fixed_member_time() {
  // tm_year counts from 1900 and tm_mon from 0, so 80, 0, 1 is the first of January 1980, the
  // earliest date a DOS stamp can hold. With tm_isdst at -1, mktime works out daylight saving
  // itself.
  std::tm when{};
  when.tm_year = 80;
  when.tm_mon = 0;
  when.tm_mday = 1;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

std::string archive_error(zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Adds a member read through `callback` with `state`, which `keep` holds from
// before the member is added: libzip calls the source until it is discarded,
// also when adding fails.
zip_int64_t add_source_member(zip* archive, const std::string& name, zip_source_callback callback, void* state,
                              zip_error_t* error, const std::function<void()>& keep) {
  // A function and not a ready exception, because the archive's error text exists only after a
  // call has failed.
  auto failure = [&] { return ZipWriteError("'" + name + "' could not be added: " + archive_error(archive)); };
  zip_error_init(error);
  zip_source_t* source = zip_source_function(archive, callback, state);
  // `keep` has not run yet, so the writer's destructor will not see this state and its error is
  // released here.
  if (source == nullptr) {
    zip_error_fini(error);
    throw failure();
  }
  keep();
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  // libzip takes over the source only when the add succeeds; after a failure it still belongs to
  // this function.
  if (index < 0) {
    zip_source_free(source);
    throw failure();
  }
  return index;
}

}  // namespace

// Reads a file for libzip at close(), checking that it is still the file
// that was hashed for the manifest.
struct ZipWriter::FileSource {
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  tallemor::Blake2b256 hash{};
  std::optional<std::ifstream> stream;
  std::unique_ptr<tallemor::Blake2b256Hasher> hasher;
  // Bytes read since the last open, compared with `size` at the end.
  std::uint64_t read = 0;
  bool checked = false;  // the end was reached and compared with the manifest
  zip_error_t error{};
  // Kept apart from `error` because libzip's code can't name the file; close() prefers this text.
  std::string changed;  // why the file no longer matches, once found

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileSource*>(state)->handle(data, length, command);
  }

  // Stores the code for libzip to collect with ZIP_SOURCE_ERROR; the -1 only says that something
  // failed.
  zip_int64_t fail(int code) {
    zip_error_set(&error, code, 0);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // Each open starts from nothing, with a new stream, hasher and count, so a second pass
        // over the file is checked as fully as the first.
        stream.emplace(path, std::ios::binary);
        if (!*stream) return fail(ZIP_ER_OPEN);
        hasher = std::make_unique<tallemor::Blake2b256Hasher>();
        read = 0;
        checked = false;
        return 0;
      case ZIP_SOURCE_READ: {
        stream->read(static_cast<char*>(data), static_cast<std::streamsize>(length));
        // A short read near the end sets the stream's fail state but still delivers bytes, so the
        // count decides and not the state. The next read then gives 0, and bad() tells a device
        // error from the end of the file.
        const auto got = static_cast<zip_uint64_t>(stream->gcount());
        if (got == 0 && stream->bad()) return fail(ZIP_ER_READ);
        hasher->update(data, got);
        read += got;
        // The comparison waits for the read that returns nothing, as only then is the whole file
        // hashed. `checked` keeps finish() from being called again if libzip reads once more at
        // the end.
        if (got == 0 && !checked) {
          checked = true;
          if (read != size || hasher->finish() != hash) {
            changed = "'" + name + "' changed while the archive was written; pack it again";
            return fail(ZIP_ER_INCONS);
          }
        }
        return static_cast<zip_int64_t>(got);
      }
      case ZIP_SOURCE_CLOSE:
        stream.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        // Only size and time are declared; the compression is set by finish_member, and libzip
        // compresses the plain bytes itself.
        stat->size = size;
        stat->mtime = fixed_member_time();
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_FREE:
        // Nothing is freed, since the state belongs to the writer and its error may still be
        // needed after this call.
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip reads the source from front to back. The -1 ends the
        // list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }
};

// Deflates a file for libzip at close(), flushing at the table's chunk
// starts, and checks that it is still the file that was measured.
struct ZipWriter::ChunkedDeflateSource {
  // The most bytes of the file that one call of produce() reads.
  static constexpr std::size_t PIECE = 64 * 1024;

  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  tallemor::Blake2b256 hash{};
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  tallemor::ChunkTable table;

  std::optional<std::ifstream> stream;
  std::unique_ptr<tallemor::Blake2b256Hasher> hasher;
  std::unique_ptr<DeflateTrial> deflate;
  std::vector<unsigned char> pending;  // compressed, not yet handed to libzip
  // Position in `pending` of the first byte not yet handed over.
  std::size_t pending_at = 0;
  std::vector<char> piece;
  std::uint64_t read = 0;
  // Starts at 1 because the first chunk begins with the stream and needs no flush before it.
  std::size_t next_chunk = 1;
  bool finished = false;
  zip_error_t error{};
  std::string changed;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ChunkedDeflateSource*>(state)->handle(data, length, command);
  }

  zip_int64_t fail(int code) {
    zip_error_set(&error, code, 0);
    return -1;
  }
  zip_int64_t changed_meanwhile() {
    changed = "'" + name + "' changed while the archive was written; pack it again";
    return fail(ZIP_ER_INCONS);
  }

  // Compresses the next piece of the file, or ends the stream; false when
  // the file is no longer what was measured.
  bool produce() {
    // The flush must fall exactly on a chunk's start, and the compressed length so far must equal
    // the offset in the table, or the table would point to the wrong stored bytes.
    if (next_chunk < table.chunks.size() && read == table.chunks[next_chunk].offset) {
      if (deflate->full_flush() != table.chunks[next_chunk].stored_offset) return false;
      ++next_chunk;
    }
    std::uint64_t wanted = PIECE;
    // Stops a read at the next chunk's start. With that chunk at 100000, the first call reads
    // 65536 bytes, the second 34464, and the third flushes before it reads on.
    if (next_chunk < table.chunks.size()) wanted = std::min(wanted, table.chunks[next_chunk].offset - read);
    stream->read(piece.data(), static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(stream->gcount());
    if (got == 0) {
      if (stream->bad()) return false;
      finished = true;
      // A file that became shorter fails on `read` alone; one of the same length is caught by its
      // compressed size or its hash. finish() also puts the last compressed bytes into `pending`.
      return read == size && deflate->finish() == compressed_size && hasher->finish() == hash;
    }
    hasher->update(piece.data(), got);
    deflate->update(piece.data(), got);
    read += got;
    // A file that has grown is given up as soon as it passes the measured size.
    return read <= size;
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        stream.emplace(path, std::ios::binary);
        if (!*stream) return fail(ZIP_ER_OPEN);
        hasher = std::make_unique<tallemor::Blake2b256Hasher>();
        pending.clear();
        pending_at = 0;
        // The deflater delivers its output through this function whenever it has some, so one
        // piece of input can yield no bytes or more than libzip asked for; `pending` evens that
        // out.
        deflate = std::make_unique<DeflateTrial>(
            [this](const unsigned char* bytes, std::size_t count) { pending.insert(pending.end(), bytes, bytes + count); });
        piece.resize(PIECE);
        read = 0;
        next_chunk = 1;
        finished = false;
        return 0;
      case ZIP_SOURCE_READ: {
        auto* out = static_cast<unsigned char*>(data);
        zip_uint64_t given = 0;
        // Hands out what is pending and produces more only when that is used up. A call of
        // produce() may add nothing, hence the loop. `finished` is tested only with `pending`
        // empty, so the tail of the stream still goes out; after that a read returns 0, which is
        // the end for libzip.
        while (given < length) {
          if (pending_at == pending.size()) {
            pending.clear();
            pending_at = 0;
            if (finished) break;
            if (!produce()) return changed_meanwhile();
            continue;
          }
          const auto count = static_cast<std::size_t>(std::min<zip_uint64_t>(length - given, pending.size() - pending_at));
          std::copy_n(pending.data() + pending_at, count, out + given);
          pending_at += count;
          given += count;
        }
        return static_cast<zip_int64_t>(given);
      }
      case ZIP_SOURCE_CLOSE:
        stream.reset();
        deflate.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = size;
        // With the method and compressed size declared, libzip copies the bytes as already
        // deflated. It then never sees the plain content, so the CRC has to be supplied as well.
        stat->comp_size = compressed_size;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->crc = crc;
        stat->mtime = fixed_member_time();
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD |
                      ZIP_STAT_CRC | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return fail(ZIP_ER_OPNOTSUPP);
    }
  }
};

// Discarding drops the archive without writing it, so a writer destroyed before a successful
// close() leaves no new archive behind.
void ZipWriter::Discard::operator()(zip* archive) const noexcept { zip_discard(archive); }

ZipWriter::ZipWriter(const std::filesystem::path& file) {
  // ZIP_EXCL makes the open below fail if the file already exists, so an existing archive is not
  // overwritten.
  int code = 0;
  // libzip takes UTF-8 names on every platform.
  zip* opened = zip_open(tallemor::path_to_utf8(file).c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (opened == nullptr) {
    // There is no archive to ask for the error, so its text is built from the code, and copied
    // before zip_error_fini releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipWriteError("'" + tallemor::path_to_utf8(file) + "' could not be created: " + text);
  }
  archive_.reset(opened);
}

ZipWriter::~ZipWriter() {
  // Goes first because discarding can still call the sources. After a successful close() the
  // pointer is empty and this does nothing.
  archive_.reset();
  for (auto& source : sources_) zip_error_fini(&source->error);
  for (auto& source : chunked_sources_) zip_error_fini(&source->error);
}

void ZipWriter::finish_member(long long index, const std::string& name, bool deflate) {
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_.get(), at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                               deflate ? DEFLATE_LEVEL : 0) != 0 ||
      zip_file_set_mtime(archive_.get(), at, fixed_member_time(), 0) != 0) {
    throw ZipWriteError("'" + name + "' could not be added: " + archive_error(archive_.get()));
  }
}

void ZipWriter::add_bytes(const std::string& name, std::string_view content, bool deflate) {
  // The final 0 means that libzip does not free the buffer, and it makes no copy either: the bytes
  // behind `content` must stay alive and unchanged until close().
  zip_source_t* source = zip_source_buffer(archive_.get(), content.data(), content.size(), 0);
  if (source == nullptr) throw ZipWriteError("'" + name + "' could not be added: " + archive_error(archive_.get()));
  const zip_int64_t index = zip_file_add(archive_.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw ZipWriteError("'" + name + "' could not be added: " + archive_error(archive_.get()));
  }
  finish_member(index, name, deflate);
}

// Does not open the file: `size` and `hash` must have been measured beforehand, and the file must
// stay in place unchanged until close().
void ZipWriter::add_file(const std::string& name, const std::filesystem::path& path, std::uint64_t size,
                         const tallemor::Blake2b256& hash, bool deflate) {
  auto state = std::make_unique<FileSource>();
  state->name = name;
  state->path = path;
  state->size = size;
  state->hash = hash;
  // Taken before the unique_ptr moves into sources_; the object itself stays where it is, so
  // libzip's pointer remains good even when the vector grows.
  FileSource* held = state.get();
  const zip_int64_t index = add_source_member(archive_.get(), name, &FileSource::callback, held, &held->error,
                                              [&] { sources_.push_back(std::move(state)); });
  finish_member(index, name, deflate);
}

// `compressed_size` and the stored offsets in `table` must come from deflating the same content
// with the same flushes, since close() compares them with what it produces.
void ZipWriter::add_chunked_deflate(const std::string& name, const std::filesystem::path& path, std::uint64_t size,
                                    const tallemor::Blake2b256& hash, std::uint32_t crc,
                                    std::uint64_t compressed_size, const tallemor::ChunkTable& table) {
  auto state = std::make_unique<ChunkedDeflateSource>();
  state->name = name;
  state->path = path;
  state->size = size;
  state->hash = hash;
  state->crc = crc;
  state->compressed_size = compressed_size;
  state->table = table;
  ChunkedDeflateSource* held = state.get();
  const zip_int64_t index = add_source_member(archive_.get(), name, &ChunkedDeflateSource::callback, held,
                                              &held->error, [&] { chunked_sources_.push_back(std::move(state)); });
  // The method is left to the source's stat, so libzip takes the compressed
  // size from it too and writes the header once, with the sizes it will have.
  if (zip_file_set_mtime(archive_.get(), static_cast<zip_uint64_t>(index), fixed_member_time(), 0) != 0) {
    throw ZipWriteError("'" + name + "' could not be added: " + archive_error(archive_.get()));
  }
}

void ZipWriter::close() {
  // On failure zip_close leaves the archive open, so archive_ keeps it for the destructor to
  // discard.
  if (zip_close(archive_.get()) != 0) {
    // A changed file is the more useful reason, so both lists are searched before libzip's general
    // message is used.
    for (const auto& source : sources_) {
      if (!source->changed.empty()) throw ZipWriteError(source->changed + ".");
    }
    for (const auto& source : chunked_sources_) {
      if (!source->changed.empty()) throw ZipWriteError(source->changed + ".");
    }
    throw ZipWriteError("The archive could not be written: " + archive_error(archive_.get()));
  }
  // zip_close freed the archive.
  (void)archive_.release();
}

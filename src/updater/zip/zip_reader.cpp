/*
 * Opens a ZIP archive read-only through the libzip() table and turns its error results into
 * ArchiveError. ZipReader owns the archive handle and looks members up by index; opening one
 * yields a ZipMemberReader with its own file handle and a copy of the name for messages. That
 * reader doesn't keep the archive alive, so the ZipReader must outlast its reads.
 */
#include "zip_reader.h"

#include "zip_library.h"

#include "text.h"

namespace tallemor {

namespace {

std::string error_text(zip_error_t* error) { return libzip().error_strerror(error); }

}  // namespace

// Discarding frees the archive without writing anything back, which is all a read-only handle
// needs.
void ZipReader::Discard::operator()(zip* archive) const noexcept { libzip().discard(archive); }
void ZipMemberReader::Close::operator()(zip_file* file) const noexcept { libzip().fclose(file); }

ZipReader::ZipReader(const std::filesystem::path& archive) {
  int code = 0;
  zip_t* opened = libzip().open(path_to_utf8(archive).c_str(), ZIP_RDONLY, &code);
  if (opened == nullptr) {
    zip_error_t error;
    // This way of opening reports only a number, so an error object is built from it to get a
    // text.
    libzip().error_init_with_code(&error, code);
    // The text belongs to the error object: it is copied before error_fini releases it.
    std::string text = error_text(&error);
    libzip().error_fini(&error);
    throw ArchiveError("Could not open the update archive: " + text);
  }
  archive_.reset(opened);
}

ZipReader::ZipReader(zip_source* source) {
  zip_error_t error;
  libzip().error_init(&error);
  zip_t* opened = libzip().open_from_source(source, ZIP_RDONLY, &error);
  if (opened == nullptr) {
    // libzip takes the source over only when opening succeeds; after a failure it is still ours to
    // free.
    libzip().source_free(source);
    std::string text = error_text(&error);
    libzip().error_fini(&error);
    throw ArchiveError("Could not open the update archive: " + text);
  }
  libzip().error_fini(&error);
  archive_.reset(opened);
}

ZipMemberStat ZipReader::member_stat(std::uint64_t index) const {
  zip_stat_t stat;
  libzip().stat_init(&stat);
  // A successful call may still leave fields unset, and the valid bits tell which ones are filled.
  // Size and CRC are required.
  if (libzip().stat_index(archive_.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      (stat.valid & ZIP_STAT_CRC) == 0) {
    throw ArchiveError("Could not read member " + std::to_string(index) +
                       " of the update archive: " + error_text(libzip().get_error(archive_.get())));
  }
  // A compressed size or method that libzip doesn't report stays 0, and method 0 means stored.
  ZipMemberStat result{stat.size, 0, stat.crc};
  if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0) result.compressed_size = stat.comp_size;
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0) result.compression = stat.comp_method;
  // An unknown encryption counts as encrypted: either way it can't be read.
  result.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method != ZIP_EM_NONE;
  return result;
}

bool compression_supported(std::uint16_t method) {
  // What every build of the launcher reads: some builds' libzip lacks the
  // other methods, and an archive must work for every player or for none.
  return (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE) && libzip().compression_method_supported(method, 0) != 0;
}

// Also names methods that compression_supported turns down, so a message can say what a member
// uses.
std::string compression_name(std::uint16_t method) {
  switch (method) {
    case ZIP_CM_STORE: return "stored";
    case ZIP_CM_DEFLATE: return "Deflate";
    case ZIP_CM_DEFLATE64: return "Deflate64";
    case ZIP_CM_BZIP2: return "BZIP2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_LZMA2: return "LZMA2";
    case ZIP_CM_XZ: return "XZ";
    case 93: return "Zstandard";
    case ZIP_CM_PPMD: return "PPMd";
    default: return "method " + std::to_string(method);
  }
}

std::uint64_t ZipReader::member_count() const {
  zip_int64_t count = libzip().get_num_entries(archive_.get(), 0);
  // A negative count cast directly would turn -1 into 18446744073709551615 members.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipReader::member_name(std::uint64_t index) const {
  // Names without the UTF-8 flag are taken as UTF-8 when they are valid, else as CP437.
  const char* name = libzip().get_name(archive_.get(), index, ZIP_FL_ENC_GUESS);
  if (name == nullptr) {
    throw ArchiveError("Could not read member " + std::to_string(index) +
                       " of the update archive: " + error_text(libzip().get_error(archive_.get())));
  }
  return name;
}

ZipMemberReader ZipReader::open_member(std::uint64_t index) const { return open(index, 0); }

ZipMemberReader ZipReader::open_stored_member(std::uint64_t index) const { return open(index, ZIP_FL_COMPRESSED); }

ZipMemberReader ZipReader::open(std::uint64_t index, unsigned flags) const {
  // Looked up first, so a bad index fails here with its number and later failures can give the
  // name.
  std::string name = member_name(index);
  zip_file_t* file = libzip().fopen_index(archive_.get(), index, flags);
  if (file == nullptr) {
    throw ArchiveError("Could not read '" + name + "' from the update archive: " +
                       error_text(libzip().get_error(archive_.get())));
  }
  return ZipMemberReader(file, std::move(name));
}

void ZipReader::read_stored_bytes(std::uint64_t index, const ZipMemberStat& stat, std::string& bytes) const {
  const std::string name = member_name(index);
  // Owned from the start, so each throw below closes the file.
  std::unique_ptr<zip_file_t, ZipMemberReader::Close> file(libzip().fopen_index(archive_.get(), index, ZIP_FL_COMPRESSED));
  auto failure = [&](std::string reason) {
    return ArchiveError("Could not read '" + name + "' from the update archive: " + reason);
  };
  if (file == nullptr) throw failure(error_text(libzip().get_error(archive_.get())));
  // The size comes from the caller, so `stat` must describe this same index. With size 0 the loop
  // doesn't run and `bytes` ends up empty.
  bytes.resize(static_cast<std::size_t>(stat.compressed_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // One call may give less than asked: of 100 bytes, a first read of 60 leaves 40 to fetch at
    // offset 60.
    const zip_int64_t got = libzip().fread(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) throw failure(error_text(libzip().file_get_error(file.get())));
    // Without this check, an archive shorter than its directory claims would keep the loop running
    // forever.
    if (got == 0) throw failure("the archive ends inside it");
    filled += static_cast<std::size_t>(got);
  }
}

std::size_t ZipMemberReader::read(char* buffer, std::size_t size) {
  // For uncompressed content the CRC is compared only at the end, so bytes handed out earlier are
  // unconfirmed until a call returns 0.
  zip_int64_t got = libzip().fread(file_.get(), buffer, size);
  if (got < 0) {
    throw ArchiveError("Could not read '" + name_ + "' from the update archive: " +
                       error_text(libzip().file_get_error(file_.get())));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tallemor

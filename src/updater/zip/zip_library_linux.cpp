#include "zip_library.h"

#include "shared_library_linux.h"

namespace tallemor {

namespace {

ZipLibrary load() {
  // The name the package's runtime library installs (libzip4 on Debian).
  SharedLibrary library("libzip.so.4");
  ZipLibrary api{};
  library.bind("zip_open", api.open);
  library.bind("zip_open_from_source", api.open_from_source);
  library.bind("zip_discard", api.discard);
  library.bind("zip_get_num_entries", api.get_num_entries);
  library.bind("zip_get_name", api.get_name);
  library.bind("zip_get_error", api.get_error);
  library.bind("zip_stat_init", api.stat_init);
  library.bind("zip_stat_index", api.stat_index);
  library.bind("zip_compression_method_supported", api.compression_method_supported);
  library.bind("zip_fopen_index", api.fopen_index);
  library.bind("zip_fread", api.fread);
  library.bind("zip_fclose", api.fclose);
  library.bind("zip_file_get_error", api.file_get_error);
  library.bind("zip_error_init", api.error_init);
  library.bind("zip_error_init_with_code", api.error_init_with_code);
  library.bind("zip_error_fini", api.error_fini);
  library.bind("zip_error_set", api.error_set);
  library.bind("zip_error_strerror", api.error_strerror);
  library.bind("zip_error_to_data", api.error_to_data);
  library.bind("zip_source_function_create", api.source_function_create);
  library.bind("zip_source_free", api.source_free);
  library.bind("zip_source_seek_compute_offset", api.source_seek_compute_offset);
  library.bind("zip_source_make_command_bitmap", api.source_make_command_bitmap);
  // Archives and sources live until the end of an update, and an update may
  // come at any time: the library stays loaded for the rest of the run.
  library.keep_loaded();
  return api;
}

}  // namespace

const ZipLibrary& libzip() {
  static const ZipLibrary api = load();
  return api;
}

}  // namespace tallemor

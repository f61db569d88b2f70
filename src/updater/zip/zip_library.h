#pragma once
// libzip's entry points, as one table. On Linux libzip is loaded by the first
// update that reads an archive rather than with the program: it brings
// OpenSSL's libcrypto along, which costs a noticeable part of the launcher's
// start. The Windows build links it in.

#include <zip.h>

namespace tallemor {

struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_discard) discard;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_get_error) get_error;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_compression_method_supported) compression_method_supported;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_get_error) file_get_error;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_init_with_code) error_init_with_code;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_set) error_set;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_error_to_data) error_to_data;
  decltype(&::zip_source_function_create) source_function_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_source_seek_compute_offset) source_seek_compute_offset;
  decltype(&::zip_source_make_command_bitmap) source_make_command_bitmap;
};

// The table, loaded on first use and kept until the program ends; throws
// Error when libzip can't be loaded.
const ZipLibrary& libzip();

}  // namespace tallemor

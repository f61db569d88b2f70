/*
 * Hands the ZIP code its table of libzip entry points, with addresses settled when the program is
 * linked, so there is no library to load or name to look up at run time. Callers reach the
 * functions through the reference that libzip() returns.
 */
#include "zip_library.h"

namespace tallemor {

// Linked in statically: the table points at libzip's own functions.
const ZipLibrary& libzip() {
  // Designated initialisers must keep the order in which ZipLibrary declares its fields, so a new
  // entry goes in the matching place.
  static const ZipLibrary api{
      .open = &::zip_open,
      .open_from_source = &::zip_open_from_source,
      .discard = &::zip_discard,
      .get_num_entries = &::zip_get_num_entries,
      .get_name = &::zip_get_name,
      .get_error = &::zip_get_error,
      .stat_init = &::zip_stat_init,
      .stat_index = &::zip_stat_index,
      .compression_method_supported = &::zip_compression_method_supported,
      .fopen_index = &::zip_fopen_index,
      .fread = &::zip_fread,
      .fclose = &::zip_fclose,
      .file_get_error = &::zip_file_get_error,
      .error_init = &::zip_error_init,
      .error_init_with_code = &::zip_error_init_with_code,
      .error_fini = &::zip_error_fini,
      .error_set = &::zip_error_set,
      .error_strerror = &::zip_error_strerror,
      .error_to_data = &::zip_error_to_data,
      .source_function_create = &::zip_source_function_create,
      .source_free = &::zip_source_free,
      .source_seek_compute_offset = &::zip_source_seek_compute_offset,
      .source_make_command_bitmap = &::zip_source_make_command_bitmap,
  };
  return api;
}

}  // namespace tallemor

/*
 * Supplies the libcurl table from functions linked into the program, so curl() looks nothing up at
 * run time.
 */
#include "curl_library.h"

namespace tallemor::http::detail {

// Linked in statically: the table points at libcurl's own functions.
const CurlLibrary& curl() {
  // Designated initialisers must follow the order in which CurlLibrary declares its members, and a
  // member left out here would be a null pointer.
  static const CurlLibrary api{
      .global_init = &::curl_global_init,
      .global_cleanup = &::curl_global_cleanup,
      .easy_init = &::curl_easy_init,
      .easy_cleanup = &::curl_easy_cleanup,
      .easy_reset = &::curl_easy_reset,
      .easy_setopt = &::curl_easy_setopt,
      .easy_getinfo = &::curl_easy_getinfo,
      .easy_perform = &::curl_easy_perform,
      .easy_strerror = &::curl_easy_strerror,
      .slist_append = &::curl_slist_append,
      .slist_free_all = &::curl_slist_free_all,
      .url = &::curl_url,
      .url_cleanup = &::curl_url_cleanup,
      .url_get = &::curl_url_get,
      .url_set = &::curl_url_set,
      .free = &::curl_free,
  };
  return api;
}

}  // namespace tallemor::http::detail

#pragma once
// libcurl's entry points, as one table. On Linux libcurl is loaded at the
// first request rather than with the program: with the libraries it brings
// along (TLS, Kerberos, LDAP, ...) it costs a good part of the launcher's
// start, and the window shows before any request is made. The Windows build
// links it in.

#include <curl/curl.h>

namespace tallemor::http::detail {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_global_cleanup) global_cleanup;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The table, loaded on first use and kept until the program ends; throws
// Error when libcurl can't be loaded.
const CurlLibrary& curl();

}  // namespace tallemor::http::detail

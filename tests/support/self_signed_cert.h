#pragma once
// A certificate and key made at test time for 127.0.0.1, signed by itself and
// so trusted by nobody: a TLS client that verifies peers must refuse it.

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tallemor::testing {

struct X509Deleter {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct EvpKeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509ExtensionDeleter {
  void operator()(X509_EXTENSION* ext) const noexcept { X509_EXTENSION_free(ext); }
};

struct SelfSignedCert {
  std::unique_ptr<X509, X509Deleter> cert;
  std::unique_ptr<EVP_PKEY, EvpKeyDeleter> key;
};

inline SelfSignedCert make_self_signed_cert() {
  SelfSignedCert result;
  result.key.reset(EVP_EC_gen("P-256"));
  result.cert.reset(X509_new());
  if (!result.key || !result.cert) throw std::runtime_error("OpenSSL could not make a key or certificate");
  X509* cert = result.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, result.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  // The name matches, so the only thing wrong is that nobody vouches for it.
  std::unique_ptr<X509_EXTENSION, X509ExtensionDeleter> san(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!san || X509_add_ext(cert, san.get(), -1) != 1 || X509_sign(cert, result.key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("OpenSSL could not sign the test certificate");
  }
  return result;
}

}  // namespace tallemor::testing

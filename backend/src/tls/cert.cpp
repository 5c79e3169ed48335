/*
 * Creates a self-signed server certificate and its private key on first start and leaves an
 * existing pair alone. The certificate is filled in field by field, signed once complete, and then
 * both files are written, the key first; a failure to create, sign or write throws
 * std::runtime_error.
 */
#include "tls/cert.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velmora::tls {

namespace {

// One deleter with an overload per type, so each unique_ptr here releases its object when an
// exception leaves the function.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The certificate is passed as both issuer and subject because it signs itself; the "hash" value
// of the key identifier is computed from the subject's public key, which must already be set.
// X509_add_ext stores a copy, so ext is still freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) throw std::runtime_error("cannot add certificate extension");
}

std::unique_ptr<std::FILE, Free> open_private(const std::filesystem::path& file) {
  ::unlink(file.c_str());
  // With the old file unlinked, O_EXCL ensures a newly created file, so mode 0600 applies from the
  // start. Opening an existing file would keep its old mode.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  return std::unique_ptr<std::FILE, Free>(::fdopen(fd, "w"));
}

}  // namespace

void ensure_certificate(const std::filesystem::path& dir) {
  auto crt_file = dir / "server.crt", key_file = dir / "server.key";
  // If just one of the two is present, both are made again, since a new key would not match an old
  // certificate.
  if (std::filesystem::exists(crt_file) && std::filesystem::exists(key_file)) return;

  std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot generate the server key");
  std::unique_ptr<X509, Free> cert(X509_new());
  // X.509 counts versions from zero: 2 means v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  std::FILE* urandom = std::fopen("/dev/urandom", "rb");
  if (!urandom || std::fread(serial, 1, sizeof serial, urandom) != sizeof serial) {
    if (urandom) std::fclose(urandom);
    throw std::runtime_error("cannot read /dev/urandom");
  }
  std::fclose(urandom);
  // Clearing the top bit keeps the serial within 16 bytes, as DER would otherwise put a zero byte
  // in front to mark it positive: 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour in the past lets a client whose clock runs slightly behind accept it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora local backend"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all fields and extensions set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the certificate");

  {
    auto out = open_private(key_file);
    if (!out || PEM_write_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
      throw std::runtime_error("cannot write " + key_file.string());
  }
  std::unique_ptr<std::FILE, Free> out(std::fopen(crt_file.c_str(), "w"));
  if (!out || PEM_write_X509(out.get(), cert.get()) != 1) throw std::runtime_error("cannot write " + crt_file.string());
}

}  // namespace velmora::tls

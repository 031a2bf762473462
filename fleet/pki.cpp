/*
 * Makes the fleet's CA and the leaf certificates it signs, each with a fresh EC key, and returns
 * both as PEM text. MakeCa and IssueCert follow the same path: NewKey, NewCert for the common
 * fields, then issuer and extensions, and Finish to sign and serialise. Signing comes last because
 * the signature covers all the fields set before it. OpenSSL objects are held by unique_ptr, so a
 * failure at any step frees them on return.
 */
#include "pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <memory>

namespace sorvane::fleet {

namespace {

// 3660 days, or 316,224,000 seconds, which still fits where long has 32 bits.
constexpr long kValiditySeconds = 10L * 366 * 24 * 3600;

// The free function is a template argument, so the deleter carries no state and unique_ptr can
// create it by default.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The bytes still belong to the BIO and have no terminating zero, so they are copied by length
  // before the caller's BioPtr frees them.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

Result<std::string> KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is given, so the result is plain PKCS#8 that IssueCert can read back
  // without a password.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return Error{"cannot write a private key"};
  }
  return BioText(bio.get());
}

Result<std::string> CertPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return Error{"cannot write a certificate"};
  return BioText(bio.get());
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the keys behind symbolic values: "hash" is computed from the subject's
  // public key, and "keyid:always" takes the issuer's key identifier. The CA passes itself as
  // both.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this extension is freed whether or not adding it worked.
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate of `key` named `name`, before its extensions and signature.
X509Ptr NewCert(EVP_PKEY* key, const std::string& name) {
  X509Ptr cert(X509_new());
  BnPtr serial(BN_new());
  // Versions count from 0, so 2 means X.509 v3, which extensions require. A serial under 2^127
  // fits in 16 bytes and stays positive. Validity starts an hour back, so a peer whose clock is a
  // little slow still accepts a new certificate.
  if (!cert || !serial || X509_set_version(cert.get(), 2) != 1 ||
      BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // CN is the only entry of the subject, which AccountsText relies on when it writes a user as
  // "CN=" plus the name. Length -1 reads the name up to its first zero byte.
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                                 -1, 0) != 1) {
    return nullptr;
  }
  return cert;
}

PkeyPtr NewKey() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

Result<KeyAndCert> Finish(X509* cert, EVP_PKEY* key, EVP_PKEY* signer) {
  // X509_sign gives the signature's size, so 0 is the failure. For the CA, key and signer are the
  // same; for a leaf, signer is the CA's key and only the leaf's own key is returned.
  if (X509_sign(cert, signer, EVP_sha256()) == 0) return Error{"cannot sign a certificate"};
  Result<std::string> key_pem = KeyPem(key);
  Result<std::string> cert_pem = CertPem(cert);
  if (!key_pem) return Error{key_pem.error()};
  if (!cert_pem) return Error{cert_pem.error()};
  return KeyAndCert{key_pem.value(), cert_pem.value()};
}

}  // namespace

Result<KeyAndCert> MakeCa(const std::string& name) {
  PkeyPtr key = NewKey();
  if (!key) return Error{"cannot make an EC key"};
  X509Ptr cert = NewCert(key.get(), name);
  // The CA is self-signed, so its issuer is its own subject. pathlen:0 lets it sign leaves but no
  // further CA, and its subject key identifier is what the leaves' authority key identifier refers
  // to.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash")) {
    return Error{"cannot make the CA certificate"};
  }
  return Finish(cert.get(), key.get(), key.get());
}

Result<KeyAndCert> IssueCert(const KeyAndCert& ca, const std::string& common_name, CertUse use) {
  // The BIOs read the caller's strings in place, so ca must outlive them, as it does within this
  // call.
  BioPtr ca_key_bio(BIO_new_mem_buf(ca.key_pem.data(), static_cast<int>(ca.key_pem.size())));
  BioPtr ca_cert_bio(BIO_new_mem_buf(ca.cert_pem.data(), static_cast<int>(ca.cert_pem.size())));
  if (!ca_key_bio || !ca_cert_bio) return Error{"out of memory"};
  PkeyPtr ca_key(PEM_read_bio_PrivateKey(ca_key_bio.get(), nullptr, nullptr, nullptr));
  X509Ptr ca_cert(PEM_read_bio_X509(ca_cert_bio.get(), nullptr, nullptr, nullptr));
  if (!ca_key || !ca_cert) return Error{"the CA's key or certificate does not read"};
  // With a key from another CA, signing would still succeed, but the result would not verify
  // against ca.pem; the mismatch is caught before anything is issued.
  if (X509_check_private_key(ca_cert.get(), ca_key.get()) != 1) {
    return Error{"the CA's key is not that of its certificate"};
  }

  PkeyPtr key = NewKey();
  if (!key) return Error{"cannot make an EC key"};
  X509Ptr cert = NewCert(key.get(), common_name);
  // Only nodes get a subject alternative name. Clients go without one, so that verify_and_map
  // falls back to their subject, the form AccountsText lists.
  const bool node = use == CertUse::kNode;
  // A node is a server to clients and to the other nodes' routes, and a
  // client on the routes it opens; nodes listen on loopback.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get())) != 1 ||
      !AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, node ? "serverAuth,clientAuth" : "clientAuth") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always") ||
      (node && !AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))) {
    return Error{"cannot make the certificate of " + common_name};
  }
  return Finish(cert.get(), key.get(), ca_key.get());
}

}  // namespace sorvane::fleet

/*
 * Builds P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files whose paths
 * test_certificates() returns. The CA has to be made before the server certificate, which takes
 * its issuer name, key identifier and signature from it. Failures caught by check() become
 * exceptions, and the smart pointers free keys and certificates on the way out.
 */
#include "test_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tessaro_test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key generation");
    return key;
}

// The value uses OpenSSL's configuration syntax. The context names issuer and subject because
// "hash" and "keyid" are computed from those certificates. X509_add_ext stores a copy, so the
// extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`; self-signed when issuer is null.
CertPtr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca) {
    CertPtr cert(X509_new(), &X509_free);
    check(cert != nullptr, "X509_new");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a slightly slow clock still accepts it, until 7 * 24 * 3600 =
    // 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    // A self-signed certificate is its own issuer, also for the extensions.
    X509* signer = issuer ? issuer : cert.get();
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Hashes the subject's public key, so the key must already be set above.
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Copies the issuer's subject key identifier and fails if there is none, so the issuer
        // must have been made with ca true.
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields and extensions set before.
    // X509_sign returns the signature's length, or 0 on failure.
    check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return cert;
}

void write_cert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open certificate file");
    // The result is kept until the file is closed, since check() may throw.
    const bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    check(ok, "write certificate");
}

void write_key(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open key file");
    // No cipher and no passphrase: the key is written unencrypted, so a server can load it without
    // a prompt.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "write key");
}

// As a static object it is destroyed at normal process exit; the path stays empty until the folder
// exists, and then nothing is removed.
struct Folder {
    std::filesystem::path path;
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const TestCertificates& test_certificates() {
    static Folder folder;
    static TestCertificates certs;
    static std::once_flag once;
    // Concurrent first callers wait here until the files are written. If the lambda throws, the
    // flag stays unset and the next call tries again.
    std::call_once(once, [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-tls-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
        folder.path = pattern;

        KeyPtr ca_key = new_key();
        CertPtr ca = make_cert(ca_key.get(), "Tessaro Test CA", nullptr, nullptr, 1, true);
        KeyPtr server_key = new_key();
        CertPtr server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2, false);
        KeyPtr other_key = new_key();
        CertPtr other = make_cert(other_key.get(), "Tessaro Other CA", nullptr, nullptr, 3, true);

        const auto file = [](const char* name) { return (folder.path / name).string(); };
        certs = {file("ca.pem"), file("server.pem"), file("server.key"), file("other-ca.pem")};
        write_cert(certs.ca_file, ca.get());
        write_cert(certs.server_cert_file, server.get());
        write_key(certs.server_key_file, server_key.get());
        write_cert(certs.other_ca_file, other.get());
    });
    return certs;
}

}  // namespace tessaro_test

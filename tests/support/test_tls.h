#pragma once
// Certificates made at test time: a test CA, a server certificate it signed
// for 127.0.0.1 and localhost, and a second CA that signed nothing. Made once
// per process in a temporary folder that is removed at exit.
#include <string>

namespace tessaro_test {

struct TestCertificates {
    std::string ca_file;          // PEM
    std::string server_cert_file; // PEM, signed by ca_file
    std::string server_key_file;  // PEM
    std::string other_ca_file;    // PEM, an unrelated CA
};

// Throws std::runtime_error when OpenSSL fails.
const TestCertificates& test_certificates();

}  // namespace tessaro_test

#include "services/socket_hub/ssl_context.h"

#include <cstdlib>

namespace socket_hub {

std::string default_ca_bundle() {
    for (const char* name : {"REQUESTS_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/etc/ssl/certs/ca-certificates.crt";
}

boost::asio::ssl::context make_ssl_context(const std::string& ca_bundle) {
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                        boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                        boost::asio::ssl::context::no_tlsv1_1);
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    context.load_verify_file(ca_bundle.empty() ? default_ca_bundle() : ca_bundle);
    return context;
}

}  // namespace socket_hub

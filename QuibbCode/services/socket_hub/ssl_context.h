#pragma once
// The TLS client context of every secure socket connection.
#include <utility>  // before any Asio header under C++20

#include <string>

#include <boost/asio/ssl/context.hpp>

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub {

// The CA bundle used when none is configured: $REQUESTS_CA_BUNDLE, else
// $SSL_CERT_FILE, else the system's bundle file. Read at each call.
std::string default_ca_bundle();

// A new client context that verifies the peer's chain against `ca_bundle`
// (empty: default_ca_bundle()) and nothing else; the host name is checked per
// connection. Reads the file at each call; a missing or unreadable file
// throws boost::system::system_error.
boost::asio::ssl::context make_ssl_context(const std::string& ca_bundle = {});

}  // namespace socket_hub

#pragma GCC visibility pop

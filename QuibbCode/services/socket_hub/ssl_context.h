#pragma once
// The CA bundle of every secure socket connection (the TLS context itself is
// made inside the connection, socket_transport.cpp).
#include <string>

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub {

// The CA bundle used when none is configured: $REQUESTS_CA_BUNDLE, else
// $SSL_CERT_FILE, else the system's bundle file. Read at each call.
std::string default_ca_bundle();

}  // namespace socket_hub

#pragma GCC visibility pop

/*
 * Picks a CA bundle path from the environment, taking an empty variable as unset and not checking
 * that the file exists.
 */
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

}  // namespace socket_hub

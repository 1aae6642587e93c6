#pragma once
// The REST client module: SecureAPIClient, its replies, ONE_MB and the
// module's logger. Loading the module creates no client and sends nothing.
#include <cstdint>
#include <memory>

#include "tessaro_storage/named_logger.h"

#include "services/api_link/reply.h"
#include "services/api_link/secure_api_client.h"
#include "services/api_link/token_source.h"

namespace api_link {

// A decimal megabyte: the avatar file size above which the picture is shrunk.
inline constexpr std::int64_t ONE_MB = 1'000'000;

// The logger named "tessaro", fetched once; every line of the client goes
// through it. The module sets no level and adds no sink.
const tessaro_log::Logger& logger();

}  // namespace api_link

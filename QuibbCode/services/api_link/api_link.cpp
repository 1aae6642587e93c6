/*
 * Creates the logger on the first call, thread-safely, as a function-local static.
 */
#include "services/api_link/api_link.h"

#include "tessaro_storage/named_logger.h"

namespace api_link {

const tessaro_log::Logger& logger() {
    static const tessaro_log::Logger instance = tessaro_log::tessaro();
    return instance;
}

}  // namespace api_link

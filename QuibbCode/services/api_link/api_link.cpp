#include "services/api_link/api_link.h"

#include "tessaro_storage/named_logger.h"

namespace api_link {

const std::shared_ptr<spdlog::logger>& logger() {
    static const std::shared_ptr<spdlog::logger> instance = tessaro_log::tessaro();
    return instance;
}

}  // namespace api_link

#pragma once

namespace api_link {
}  // namespace api_link

#pragma once

namespace rules_engine {
}  // namespace rules_engine

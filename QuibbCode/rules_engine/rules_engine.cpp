#include "rules_engine.h"

namespace rules_engine {
}  // namespace rules_engine

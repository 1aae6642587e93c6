#include "token_vault.h"

namespace token_vault {
}  // namespace token_vault

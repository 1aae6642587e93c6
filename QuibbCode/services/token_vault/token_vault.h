#pragma once

namespace token_vault {
}  // namespace token_vault

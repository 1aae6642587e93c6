#pragma once
// The token and secret vault: SecureTokenManager and what it is made of.
#include "services/token_vault/android_token_storage.h"    // IWYU pragma: export
#include "services/token_vault/fernet.h"                   // IWYU pragma: export
#include "services/token_vault/ios_keychain.h"             // IWYU pragma: export
#include "services/token_vault/jwt_claims.h"               // IWYU pragma: export
#include "services/token_vault/secure_token_manager.h"     // IWYU pragma: export
#include "services/token_vault/vault_crypto.h"             // IWYU pragma: export
#include "services/token_vault/vault_module.h"             // IWYU pragma: export

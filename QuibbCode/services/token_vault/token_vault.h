#pragma once
// The token and secret vault: SecureTokenManager and what it is made of.
#include "android_token_storage.h"    // IWYU pragma: export
#include "fernet.h"                   // IWYU pragma: export
#include "ios_keychain.h"             // IWYU pragma: export
#include "jwt_claims.h"               // IWYU pragma: export
#include "secure_token_manager.h"     // IWYU pragma: export
#include "vault_crypto.h"             // IWYU pragma: export
#include "vault_module.h"             // IWYU pragma: export

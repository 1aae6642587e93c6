#pragma once
// The token and secret vault and the pieces it is made of.
#include "android_token_storage.h"  // IWYU pragma: export
#include "fernet.h"                 // IWYU pragma: export
#include "ios_keychain.h"           // IWYU pragma: export
#include "vault_crypto.h"           // IWYU pragma: export

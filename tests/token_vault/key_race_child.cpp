// key_race_child HOME INDEX: one of several processes started at once in a
// fresh home. Waits until its standard input ends, then saves the encrypted
// record HOME/record.INDEX and the token pair of INDEX. Exit status 0 when
// both were saved, 1 otherwise.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "services/token_vault/secure_token_manager.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: key_race_child HOME INDEX\n");
        return 2;
    }
    const std::string home = argv[1];
    const std::string index = argv[2];
    try {
        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home});
        char byte = 0;
        while (::read(0, &byte, 1) > 0) {
        }
        const bool saved = vault.save_encrypted_local_json({{"writer", index}}, home + "/record." + index);
        vault.save_tokens("access-" + index, "refresh-" + index);
        return saved ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "key_race_child %s: %s\n", index.c_str(), e.what());
        return 1;
    }
}

// key_race_child INDEX: one of several processes that race in fresh homes.
// For each line HOME on its standard input it writes "ready", waits for one
// byte on descriptor 3 (the gate every child shares), saves the encrypted
// record HOME/record.INDEX and the token pair of INDEX with a token manager
// of its own, and writes "0" when both were saved, "1" otherwise, each on a
// line of its standard output. It ends when its input ends.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "services/token_vault/secure_token_manager.h"

namespace {

bool save_in(const std::string& home, const std::string& index) {
    try {
        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home});
        const bool saved = vault.save_encrypted_local_json({{"writer", index}}, home + "/record." + index);
        vault.save_tokens("access-" + index, "refresh-" + index);
        return saved;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "key_race_child %s: %s\n", index.c_str(), e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: key_race_child INDEX\n");
        return 2;
    }
    const std::string index = argv[1];
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::string home = line;
        if (!home.empty() && home.back() == '\n') home.pop_back();
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        char byte = 0;
        if (::read(3, &byte, 1) != 1) return 1;
        std::fputs(save_in(home, index) ? "0\n" : "1\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}

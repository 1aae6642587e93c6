// save_loop_child HOME FIRST: saves in a loop until it is killed. It reads the
// encrypted record HOME/.player_records.dat once, as a start does, then for
// n = FIRST, FIRST + 1, ... saves the record {"n": n, "pad": ...} and after it
// the token pair "access-<n>-..." / "refresh-<n>-...", and writes the line
// "<n>" on its standard output once both are saved.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "services/token_vault/secure_token_manager.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_loop_child HOME FIRST\n");
        return 2;
    }
    const std::string home = argv[1];
    const std::string record = home + "/.player_records.dat";
    // Large enough that a kill often lands inside a write.
    const std::string pad(96 * 1024, 'p');
    const std::string token_pad(24 * 1024, 't');
    try {
        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home});
        vault.load_encrypted_local_json(record);
        for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
            const std::string number = std::to_string(n);
            if (!vault.save_encrypted_local_json({{"n", n}, {"pad", pad}}, record)) return 1;
            vault.save_tokens("access-" + number + "-" + token_pad, "refresh-" + number + "-" + token_pad);
            std::printf("%ld\n", n);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save_loop_child: %s\n", e.what());
        return 1;
    }
}

// Fernet per kilobyte, and the token check every authenticated call makes.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "services/token_vault/fernet.h"
#include "services/token_vault/secure_token_manager.h"
#include "services/token_vault/vault_crypto.h"

namespace fs = std::filesystem;

namespace {

// The lambda runs once, on the first call, so later calls in this process get the same folder.
fs::path scratch_home() {
    static const fs::path dir = [] {
        std::string templ = (fs::temp_directory_path() / "tessaro-vault-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the path is held in a
        // writable std::string.
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        return fs::path(templ);
    }();
    return dir;
}

void BM_FernetEncrypt(benchmark::State& state) {
    const token_vault::Fernet f(token_vault::Fernet::generate_key());
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(f.encrypt(data));
    // Throughput counts the bytes of plain text, not those of the longer token.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FernetEncrypt)->Arg(1024)->Arg(64 * 1024);

void BM_FernetDecrypt(benchmark::State& state) {
    const token_vault::Fernet f(token_vault::Fernet::generate_key());
    // The token is made before the loop, so the timing covers decryption alone; its rate is again
    // per plain-text byte and can be set beside the encryption rate.
    const std::string token = f.encrypt(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(f.decrypt(token));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FernetDecrypt)->Arg(1024)->Arg(64 * 1024);

// A fresh token: the JWT is decoded and the answer is true; nothing is sent.
void BM_RefreshIfNeededFresh(benchmark::State& state) {
    // The clock is pinned to 1700000000 and the token below expires at 1700003600, so it has 3600
    // seconds left in every iteration, whatever the real date.
    token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = scratch_home().string(),
                                                                     .wall_clock = [] { return std::int64_t{1'700'000'000}; }});
    const std::string access = token_vault::base64url_encode(R"({"alg":"HS256","typ":"JWT"})", false) + "." +
                               token_vault::base64url_encode(R"({"token_type":"access","exp":1700003600,"user_id":42})", false) +
                               ".c2lnbmF0dXJl";
    vault.save_tokens(access, "refresh-token");
    for (auto _ : state)
        if (!vault.refresh_if_needed()) state.SkipWithError("the fresh token was not accepted");
}
BENCHMARK(BM_RefreshIfNeededFresh);

}  // namespace

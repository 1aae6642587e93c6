/*
 * Tests the Fernet implementation against the published vectors, against tampered tokens and
 * against Python's cryptography package. The vector tests fix the time and the IV, so tokens can
 * be compared byte for byte. The interop tests hand JSON to a Python script on its standard input
 * and match its output lines to the inputs by order. Binary payloads and key texts cross over as
 * hex, so that line ends and odd bytes arrive unchanged.
 */
#include "services/token_vault/fernet.h"

#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/token_vault/vault_crypto.h"
#include "vault_test_support.h"

using namespace token_vault;
using nlohmann::json;

namespace {

const char* const VECTORS = "/usr/lib/python3/dist-packages/cryptography_vectors/fernet/";

json vectors(const char* name) {
    const std::string text = vault_test::read_file(std::string(VECTORS) + name);
    // Empty text is treated as missing vectors and throws, so an absent file cannot pass as a loop
    // over no cases.
    if (text.empty()) throw std::runtime_error(std::string("missing published vectors ") + name);
    return json::parse(text);
}

// "1985-10-26T01:20:00-07:00" as Unix seconds.
std::int64_t unix_time(const std::string& iso) {
    std::tm tm{};
    int off_h = 0, off_m = 0;
    char sign = '+';
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                &tm.tm_sec, &sign, &off_h, &off_m);
    // std::tm counts years from 1900 and months from 0, while the text has the full year and
    // months from 1.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // The offset is how far local time is ahead of UTC, so it is subtracted. For 01:20 at -07:00
    // it is -25200 seconds, which gives 08:20 UTC. timegm reads the fields as UTC, so the
    // machine's own time zone plays no part.
    const std::int64_t offset = (off_h * 3600 + off_m * 60) * (sign == '-' ? -1 : 1);
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

std::string iv_bytes(const json& iv) {
    std::string out;
    // The vectors list the IV as numbers from 0 to 255; the cast keeps the bit pattern where char
    // is signed.
    for (const auto& b : iv) out += static_cast<char>(b.get<int>());
    return out;
}

TEST(FernetVectors, GenerateGivesTheExactTokens) {
    for (const auto& v : vectors("generate.json")) {
        const Fernet f(v["secret"].get<std::string>());
        // Time and IV are the only inputs that vary between two encryptions with the same key and
        // text, so fixing both makes the token reproducible.
        EXPECT_EQ(f.encrypt_at_time(v["src"].get<std::string>(), unix_time(v["now"]), iv_bytes(v["iv"])),
                  v["token"].get<std::string>());
    }
    EXPECT_EQ(unix_time("1985-10-26T01:20:00-07:00"), 499162800);
}

TEST(FernetVectors, VerifyTokensDecrypt) {
    for (const auto& v : vectors("verify.json")) {
        const Fernet f(v["secret"].get<std::string>());
        const std::string token = v["token"];
        EXPECT_EQ(f.decrypt_at_time(token, v["ttl_sec"], unix_time(v["now"])), v["src"].get<std::string>());
        EXPECT_EQ(f.decrypt(token), v["src"].get<std::string>());  // no age limit at all
    }
}

TEST(FernetVectors, InvalidTokensAreRefusedAndOnlyTheTimeBasedOnesPassWithoutTtl) {
    const json all = vectors("invalid.json");
    // The split below depends on exact descriptions, so a changed set of vectors should stop the
    // test here.
    ASSERT_EQ(all.size(), 8u);
    for (const auto& v : all) {
        const std::string desc = v["desc"];
        SCOPED_TRACE(desc);
        const Fernet f(v["secret"].get<std::string>());
        const std::string token = v["token"];
        EXPECT_THROW(f.decrypt_at_time(token, v["ttl_sec"], unix_time(v["now"])), InvalidToken);
        // Both cases are correctly signed and fail only on their creation time. decrypt without a
        // TTL looks at neither age nor clock skew and accepts them, while the other six are
        // refused either way.
        const bool time_based = desc == "expired TTL" || desc == "far-future TS (unacceptable clock skew)";
        if (time_based) EXPECT_NO_THROW(f.decrypt(token));
        else EXPECT_THROW(f.decrypt(token), InvalidToken);
    }
}

TEST(Fernet, AnyChangedByteIsRefused) {
    const Fernet f(Fernet::generate_key());
    const std::string token = f.encrypt("the player's records");
    const std::string raw = *base64_decode(token, Base64Alphabet::url_safe, Base64Skip::ascii_white_space);
    // The header is 1 version byte, 8 bytes of creation time and a 16-byte IV, 25 in all. The
    // 20-byte text is padded to two 16-byte blocks, and the HMAC-SHA256 tag adds another 32, so
    // the token has 89 bytes.
    ASSERT_EQ(raw.size(), 25u + 32u + 32u);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i >= 1 && i < 9) continue;  // the creation time is signed too, but plays no part without a TTL
        std::string bad = raw;
        // Flipping the lowest bit changes the byte whatever its value, so no round tests an
        // unchanged token.
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_THROW(f.decrypt(base64url_encode(bad)), InvalidToken) << "byte " << i;
    }
    std::string time_changed = raw;
    // Byte 8 is the lowest byte of the big-endian creation time. The change moves it by one
    // second, and only the signature can give that away.
    time_changed[8] ^= 0x01;
    EXPECT_THROW(f.decrypt(base64url_encode(time_changed)), InvalidToken);
    // Encoding the 88 bytes again gives well-formed base64, so the refusal comes from the token's
    // content and not from its text form.
    EXPECT_THROW(f.decrypt(base64url_encode(raw.substr(0, raw.size() - 1))), InvalidToken);
    EXPECT_THROW(f.decrypt(""), InvalidToken);
    EXPECT_EQ(f.decrypt(" " + token + "\n"), "the player's records");
}

TEST(Fernet, OtherKeyIsRefusedAndKeysAreFresh) {
    const std::string k1 = Fernet::generate_key(), k2 = Fernet::generate_key();
    EXPECT_EQ(k1.size(), 44u);
    // 32 bytes are ten groups of three with two left over, which takes exactly one padding
    // character.
    EXPECT_EQ(k1.back(), '=');
    EXPECT_NE(k1, k2);
    const std::string token = Fernet(k1).encrypt("x");
    EXPECT_THROW(Fernet(k2).decrypt(token), InvalidToken);
    EXPECT_NE(Fernet(k1).encrypt("x"), token);  // a new IV every time
}

// The peer decides too: every key text it accepts we accept, and the other way round.
TEST(FernetInterop, KeyTextsAreJudgedAsThePeerJudgesThem) {
    const std::string key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
    const std::vector<std::string> texts = {
        key, key + "\n", " " + key, key + "\r\n", key.substr(0, 20) + "\n" + key.substr(20),
        key.substr(0, 43), "", "   ", key.substr(0, 20) + "*" + key.substr(21), key.substr(0, 40),
    };
    json input = json::array();
    // Some texts contain line ends or are empty; hex carries them to the peer unchanged.
    for (const auto& t : texts) input.push_back(vault_test::hex(t));
    const auto py = vault_test::run_python(R"(
import json, sys
from cryptography.fernet import Fernet
for h in json.load(sys.stdin):
    try:
        Fernet(bytes.fromhex(h)); print("ok")
    except Exception:
        print("bad")
)",
                                           input.dump());
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream lines(py.out);
    for (const auto& t : texts) {
        // The script prints one verdict for each text in input order, so reading a line per round
        // keeps the two in step.
        std::string verdict;
        std::getline(lines, verdict);
        SCOPED_TRACE(json(t).dump());
        EXPECT_EQ(is_fernet_key(t), verdict == "ok");
        // is_fernet_key and the constructor must agree with each other as well as with the peer.
        if (verdict == "ok") EXPECT_NO_THROW(Fernet{t});
        else EXPECT_THROW(Fernet{t}, std::invalid_argument);
    }
}

TEST(FernetInterop, TokensTravelBothWays) {
    // The lengths 15, 16 and 17 lie around the 16-byte AES block. A text of exactly 16 bytes gets
    // a whole block of padding, and the empty one consists of padding alone.
    const std::vector<std::string> payloads = {
        "", "a", std::string(15, 'b'), std::string(16, 'c'), std::string(17, 'd'), std::string(4096, 'e'),
        "\xc3\xa9\xe7\x8e\xa9\xe5\xae\xb6 \xf0\x9d\x84\x9e",  // é玩家 𝄞
    };
    const std::string our_key = Fernet::generate_key();
    vault_test::note_secret(our_key);
    json in{{"key", our_key}, {"payloads", json::array()}};
    for (const auto& p : payloads) in["payloads"].push_back(vault_test::hex(p));

    // The peer makes a key and tokens under both keys.
    const auto made = vault_test::run_python(R"(
import json, sys
from cryptography.fernet import Fernet
d = json.load(sys.stdin)
k = Fernet.generate_key()
print(json.dumps({"key": k.decode(),
                  "theirs": [Fernet(k).encrypt(bytes.fromhex(p)).decode() for p in d["payloads"]],
                  "ours": [Fernet(d["key"]).encrypt(bytes.fromhex(p)).decode() for p in d["payloads"]]}))
)",
                                             in.dump());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const json out = json::parse(made.out);
    const std::string their_key = out["key"];
    vault_test::note_secret(their_key);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Both lists follow the order of the payloads, so index i names the same plaintext in
        // each.
        EXPECT_EQ(Fernet(their_key).decrypt(out["theirs"][i].get<std::string>()), payloads[i]) << i;
        EXPECT_EQ(Fernet(our_key).decrypt(out["ours"][i].get<std::string>()), payloads[i]) << i;
    }

    // We make tokens under both keys; the peer decrypts them.
    json back = json::array();
    for (const auto& p : payloads) {
        // Each payload goes in twice in a row, first under our key and then under the peer's. The
        // reading loop at the end relies on this and expects two equal lines for each payload.
        back.push_back({{"key", our_key}, {"token", Fernet(our_key).encrypt(p)}});
        back.push_back({{"key", their_key}, {"token", Fernet(their_key).encrypt(p)}});
    }
    const auto read = vault_test::run_python(R"(
import json, sys
from cryptography.fernet import Fernet
for c in json.load(sys.stdin):
    print(Fernet(c["key"]).decrypt(c["token"]).hex())
)",
                                             back.dump());
    ASSERT_EQ(read.exit_code, 0) << read.err;
    std::istringstream lines(read.out);
    for (const auto& p : payloads)
        for (int twice = 0; twice < 2; ++twice) {
            std::string line;
            std::getline(lines, line);
            // The empty payload comes back as an empty line, which decodes to the empty string.
            EXPECT_EQ(vault_test::unhex(line), p);
        }
}

}  // namespace

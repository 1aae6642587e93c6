// One language switch (both language files in turn, every key) and one
// settings save through the session, in microseconds.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "asset_finder/asset_finder.h"
#include "tessaro/session/language_texts.h"
#include "tessaro/session/session.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// mkdtemp writes the chosen name over the trailing XXXXXX in place, so it needs a writable string,
// and name must end in those six letters. The returned path is the changed string.
fs::path make_dir(const char* name) {
    std::string templ = (fs::temp_directory_path() / name).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the caller goes on.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Language files of realistic length: every key, a sentence each.
std::string language_file(const std::string& sentence) {
    // Every entry of LANGUAGE_KEYS gets a value of the shape its branch gives: a list of 20
    // titles, an object with six suit entries, or a plain string. The key is appended to plain
    // strings so that their texts differ.
    ordered_json o = ordered_json::object();
    for (auto key : tessaro::LANGUAGE_KEYS) {
        const std::string k(key);
        if (k == "player_level_titles") {
            o[k] = ordered_json::array();
            for (int i = 0; i < 20; ++i) o[k].push_back(sentence + std::to_string(i));
        } else if (k == "suit_names") {
            o[k] = {{"♠", sentence}, {"♥", sentence}, {"♣", sentence}, {"♦", sentence}, {"BJ", sentence}, {"RJ", sentence}};
        } else {
            o[k] = sentence + " " + k;
        }
    }
    // Compact output, with non-ASCII text kept as UTF-8 instead of being escaped.
    return o.dump(-1, ' ', false);
}

// Builds a throwaway home directory with the language files and starts the session on it. base is
// derived from home, so home must stay declared first.
struct Fixture {
    fs::path home = make_dir("tessaro-shell-bench-XXXXXX");
    fs::path base = home / "QuibbCode";
    std::unique_ptr<asset_finder::Finder> finder;

    Fixture() {
        // HOME is redirected before the session starts, so lookups based on it land in the
        // temporary directory. The files are written before the finder and the session are created
        // on them.
        setenv("HOME", home.c_str(), 1);
        write(base / "locales" / "language_eng.json", language_file("Please select the cards you want to play"));
        write(base / "locales" / "language_chn.json", language_file("请选择你要出的牌，然后按出牌按钮"));
        write(base / "locales" / "language.json", "{}");
        // Placeholder files holding just the text "png"; they exist but cannot be decoded as
        // pictures.
        for (const char* image : {"icon.png", "empty.png", "cardback.png"}) write(base / "images" / image, "png");
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(), base);
        spdlog::set_level(spdlog::level::off);
        tessaro::SessionStartup startup;
        // The session receives a bare pointer; the fixture's unique_ptr keeps the finder alive.
        startup.assets = finder.get();
        startup.platform = "linux";
        tessaro::init_session(startup);
    }
    ~Fixture() { fs::remove_all(home); }
};

// Built on the first call and shared, so either benchmark can run alone through a filter. Both
// call it before their loop, which keeps the set-up untimed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SetGuiLanguageSwitch(benchmark::State& state) {
    fixture();
    bool chinese = false;
    for (auto _ : state) {
        // Flips before use: CHN first, then ENG, so consecutive iterations always ask for
        // different languages.
        chinese = !chinese;
        tessaro::session().set_gui_language(chinese ? "CHN" : "ENG");
    }
}
BENCHMARK(BM_SetGuiLanguageSwitch)->Unit(benchmark::kMicrosecond);

void BM_SaveParams(benchmark::State& state) {
    fixture();
    int n = 0;
    for (auto _ : state) {
        // The counter gives each save a new nickname, 玩家1, 玩家2 and so on, so the saved settings
        // differ every time. This change is timed along with the save.
        tessaro::session().write([&](tessaro::SharedState& s) { s.params.set_nickname("玩家" + std::to_string(++n)); });
        tessaro::session().save_params();
    }
}
BENCHMARK(BM_SaveParams)->Unit(benchmark::kMicrosecond);

}  // namespace

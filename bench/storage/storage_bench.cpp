// Time of one atomic settings write and the log's lines per second.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "tessaro_storage/tessaro_storage.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Times the storage library's settings path (encoding, saving, loading, parsing) and its rotating
// log under Google Benchmark. The settings benchmarks share one sample object, and those that
// touch the disk use a single scratch directory, made on the first call and kept in a static, with
// a file name of their own. Set-up stands before each timed loop, so only the library call inside
// it is measured.
fs::path scratch_dir() {
    static const test_support::TempDir dir("tessaro-bench");
    return dir.path();
}

ordered_json settings() {
    ordered_json p;
    p["first_time_run"] = false;
    p["language"] = "CHN";
    p["background_theme"] = "green";
    p["avatar_files"] = ordered_json::array({"avatar_47.zip", "avatar_3.png"});
    p["nickname"] = "玩家一号";
    p["music_file"] = "/home/player/.tessaro/music/theme.ogg";
    p["music_on"] = true;
    p["sound_effect_on"] = true;
    return p;
}

// Encoding alone, without the disk; set against the atomic write below, it shows how much of that
// time the file work takes.
void BM_SettingsText(benchmark::State& state) {
    const ordered_json p = settings();
    for (auto _ : state) benchmark::DoNotOptimize(tessaro_storage::json_text(p));
}
BENCHMARK(BM_SettingsText);

// Encode, temporary file, write, fsync, rename.
void BM_AtomicSettingsWrite(benchmark::State& state) {
    const ordered_json p = settings();
    const fs::path target = scratch_dir() / "params.dat";
    for (auto _ : state) tessaro_storage::save_json(p, target);
}
BENCHMARK(BM_AtomicSettingsWrite)->Unit(benchmark::kMicrosecond);

void BM_LoadSettings(benchmark::State& state) {
    const fs::path target = scratch_dir() / "params_read.dat";
    // The file is written once, before the loop, so that only reading is timed.
    tessaro_storage::save_json(settings(), target);
    for (auto _ : state) benchmark::DoNotOptimize(tessaro_storage::load_json(target));
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

// Reading one object of 160,000 members: the members are indexed as they
// are read, so the time grows with the text, not with its square.
void BM_ReadWideObject(benchmark::State& state) {
    const auto members = static_cast<int>(state.range(0));
    std::string text = "{";
    // Builds distinct keys; two members give {"k0": 0, "k1": 1}.
    for (int i = 0; i < members; ++i) text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(tessaro_storage::parse_json_text(text));
    // Rates make the two sizes comparable: from 10000 to 160000 members, linear work takes about
    // 16 times as long, quadratic work about 256 times.
    state.SetItemsProcessed(state.iterations() * members);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadWideObject)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

// One formatted line per record, through the rotating sink (rotations included).
void BM_LogLines(benchmark::State& state) {
    // Shared by all threads of a run. Thread 0 sets it before the loop, and the library holds the
    // threads at the loop's start until all have arrived, so none logs through an unset pointer.
    static std::shared_ptr<spdlog::logger> log;
    if (state.thread_index() == 0) {
        auto sink = std::make_shared<tessaro_storage::RotatingLogSink>(scratch_dir() / "tessaro.log");
        sink->set_formatter(tessaro_storage::make_log_formatter());
        log = std::make_shared<spdlog::logger>("tessaro", sink);
    }
    int n = 0;
    for (auto _ : state) {
        ++n;
        SPDLOG_LOGGER_INFO(log, "Round {} of the table: trick won by player {}", n, n % 4);
    }
    state.SetItemsProcessed(state.iterations());
}
// With four threads the rate is taken against wall time, so waiting for one another at the shared
// sink counts.
BENCHMARK(BM_LogLines)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

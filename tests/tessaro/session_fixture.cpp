/*
 * Builds the surroundings in which the session tests run: a temporary HOME for the whole process,
 * a generated asset tree per object, and a capture of the log. HOME is set by a global gtest
 * environment before the first test, and data_dir relies on that because it remembers its result.
 * An AssetTree writes its files first and only then creates the finder that startup() hands to a
 * session. The event helpers drive Qt and the widget_kit callbacks together on the GUI thread.
 */
#include "session_fixture.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace session_test {

namespace {

// mkdtemp overwrites the six X at the end of the name in place, so the template must be a writable
// string and each caller's name has to end in XXXXXX.
fs::path make_temp_dir(const char* name) {
    std::string templ = (fs::temp_directory_path() / name).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// Created on the first call and the same afterwards, so SetUp and TearDown speak of one folder.
const fs::path& test_home() {
    static const fs::path home = make_temp_dir("tessaro-session-home-XXXXXX");
    return home;
}

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("HOME", test_home().c_str(), 1); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(test_home(), ec);
    }
};

// Registered during static initialisation, before the tests run. gtest takes ownership and deletes
// the object, so nothing here may.
[[maybe_unused]] auto* const home_environment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace

TempFolder::TempFolder() : path_(make_temp_dir("tessaro-tmp-XXXXXX")) {}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Walks LANGUAGE_KEYS, so a new key gets a text by itself, for example "EN:window_title". Only the
// list of titles and the map of suit names need a shape of their own.
ordered_json language_object(const std::string& prefix) {
    ordered_json o = ordered_json::object();
    for (auto key : tessaro::LANGUAGE_KEYS) {
        const std::string k(key);
        if (k == "player_level_titles") {
            o[k] = {prefix + "title_0", prefix + "title_1", prefix + "title_2"};
        } else if (k == "suit_names") {
            o[k] = {{"♠", prefix + "♠"}, {"♥", prefix + "♥"}, {"♣", prefix + "♣"},
                    {"♦", prefix + "♦"}, {"BJ", prefix + "BJ"}, {"RJ", prefix + "RJ"}};
        } else {
            o[k] = prefix + k;
        }
    }
    return o;
}

// The order matters: fs::canonical fails on a missing folder, so the tree is made before the
// finder. base_ is then replaced by the finder's own base, so that paths built from base() match
// those in the session's messages even if the temporary folder lies behind a symbolic link.
AssetTree::AssetTree() : root_(make_temp_dir("tessaro-assets-XXXXXX")), base_(root_ / "QuibbCode") {
    for (const char* d : {"cards", "images", "avatars", "sound", "bgmusic", "fonts", "locales", "data"})
        fs::create_directories(base_ / d);
    write_language("language_eng.json", language_object(ENG_PREFIX));
    write_language("language_chn.json", language_object(CHN_PREFIX));
    write("locales/language.json", "{}");
    for (const char* image : {"icon.png", "empty.png", "cardback.png"}) write(fs::path("images") / image, "png");
    asset_finder::Platform platform = asset_finder::Platform::current();
    platform.resource_lookup = {};
    platform.resource_register = {};
    finder_ = std::make_unique<asset_finder::Finder>(platform, fs::canonical(base_));
    base_ = finder_->base();
}

AssetTree::~AssetTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void AssetTree::write(const fs::path& rel, const std::string& bytes) const {
    fs::create_directories((base_ / rel).parent_path());
    write_file(base_ / rel, bytes);
}

void AssetTree::write_language(const std::string& file, const ordered_json& object) const {
    write(fs::path("locales") / file, object.dump(-1, ' ', false));
}

// The cache name comes from std::to_string, so 0.5 gives "tone_0.500000.ogg". The lock covers both
// the check and the sox run, so two threads never generate one file at the same time.
void AssetTree::write_tone(const fs::path& rel, double seconds) const {
    // One generated file per length, copied wherever it is wanted.
    static TempFolder cache;
    static std::mutex cache_mutex;
    const fs::path tone = cache.path() / ("tone_" + std::to_string(seconds) + ".ogg");
    {
        std::lock_guard lock(cache_mutex);
        if (!fs::exists(tone)) {
            const std::string cmd = "sox -q -n -r 22050 -c 2 '" + tone.string() + "' synth " +
                                    std::to_string(seconds) + " sine 440 vol 0.5 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("sox could not write " + tone.string());
        }
    }
    const fs::path out = base_ / rel;
    fs::create_directories(out.parent_path());
    fs::copy_file(tone, out, fs::copy_options::overwrite_existing);
}

// The result holds a bare pointer to the finder, so the tree must outlive the session started with
// it. The getenv replacement finds no variable, which keeps the developer's environment out of the
// tests.
tessaro::SessionStartup AssetTree::startup() const {
    tessaro::SessionStartup s;
    s.assets = finder_.get();
    s.platform = "linux";
    s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return s;
}

// First call only after HOME has been set: the path is remembered, and remove_data_files deletes
// everything below it.
const fs::path& data_dir() {
    static const fs::path dir = tessaro_storage::ensure_dir();
    return dir;
}

void remove_data_files() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir(), ec)) fs::remove_all(entry.path(), ec);
}

// Returns nothing, also when the time runs out, so the caller has to check its condition again
// afterwards.
void spin_until(const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
}

void advance(double seconds) {
    widget_kit::advance_clock(seconds, [] { QApplication::processEvents(); });
    QApplication::processEvents();
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {
std::string level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARNING";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "CRITICAL";
        default: return "OTHER";
    }
}
}  // namespace

// spdlog calls sink_it_ under the base class's own mutex. The second mutex is there for
// LogCapture, which reads the lines from outside that call.
struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(lines_mutex);
        lines.push_back(level_name(msg.level) + " | " +
                        std::string(msg.logger_name.data(), msg.logger_name.size()) + " | " +
                        std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

// One sink serves both loggers, so their lines end up in a single list in order of arrival. spdlog
// does not lock the sinks() vector, so no other thread should be logging while a capture starts or
// ends.
LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    tessaro_log::root()->sinks().push_back(sink_);
    tessaro_log::tessaro()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
    for (auto logger : {tessaro_log::root(), tessaro_log::tessaro()}) {
        auto& sinks = logger->sinks();
        std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(sink_));
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
}

bool LogCapture::contains(const std::string& text) const {
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace session_test

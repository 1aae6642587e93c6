#pragma once
// A small generated asset tree and data directory for the session's tests:
// both language files with every key, the translation map, the three table
// images, and (on request) short generated sound files.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "asset_finder/asset_finder.h"
#include "tessaro/session/session.h"

namespace session_test {

// Every text value is its key after this prefix: "EN:window_title".
inline constexpr const char* ENG_PREFIX = "EN:";
inline constexpr const char* CHN_PREFIX = "中文:";

// A language file's object with every key of LANGUAGE_KEYS.
nlohmann::ordered_json language_object(const std::string& prefix);

class AssetTree {
public:
    AssetTree();
    ~AssetTree();
    AssetTree(const AssetTree&) = delete;
    AssetTree& operator=(const AssetTree&) = delete;

    const std::filesystem::path& base() const { return base_; }
    const asset_finder::Finder& finder() const { return *finder_; }
    void write(const std::filesystem::path& rel, const std::string& bytes) const;
    void write_language(const std::string& file, const nlohmann::ordered_json& object) const;
    // A tone of `seconds` generated into the file (any format sox writes).
    void write_tone(const std::filesystem::path& rel, double seconds = 0.5) const;

    // The start-up on this tree (desktop unless said otherwise).
    tessaro::SessionStartup startup() const;

private:
    std::filesystem::path root_;
    std::filesystem::path base_;
    std::unique_ptr<asset_finder::Finder> finder_;
};

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The data directory of this test process (below a temporary HOME set
// before any test runs).
const std::filesystem::path& data_dir();
void remove_data_files();

// Runs the GUI thread's events and due dispatcher callbacks until `done`;
// `ms` of real time only bounds a hang.
void spin_until(const std::function<bool()>& done, int ms = 60000);

// Manual clock (GUI thread): moves it on by `seconds`, running the callbacks
// due on the way and the GUI thread's events at each stop.
void advance(double seconds);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Collects the lines logged through the two loggers while it lives, as
// "LEVEL | logger | message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace session_test

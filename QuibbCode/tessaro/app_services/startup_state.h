#pragma once
// What the start-up fixes for the run (shell/startup_sequence.h writes the
// application's): the version, the platform, the fonts, the log and records
// files, the install record. Read on any thread once the start-up has run.
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessaro {

// What the start-up fixes for the run.
struct StartupState {
    bool DEBUG = false;
    std::string APP_VERSION = "1.1";
    std::string PLAT_FORM;
    std::string font_regular;
    std::string font_bold;
    QString font_family;
    std::filesystem::path LOG_FILE;
    std::filesystem::path PLAYER_RECORD_PATH;
    nlohmann::ordered_json install_meta;
    std::optional<std::string> INSTALL_ID;
};

}  // namespace tessaro

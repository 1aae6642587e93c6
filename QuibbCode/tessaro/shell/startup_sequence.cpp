#include "tessaro/shell/startup_sequence.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "asset_finder/asset_finder.h"
#include "host_env/heap_blocks.h"
#include "layout_loader/layout_loader.h"
#include "services/token_vault/vault_files.h"
#include "tessaro/session/install_record.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/tour/single_player_tour.h"
#include "tessaro_storage/file_log.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro_storage/platform_name.h"
#include "tessaro_storage/tessaro_storage.h"
#include "tessaro_storage/utf8_text.h"
#include "widget_kit/units.h"

namespace tessaro {

namespace fs = std::filesystem;

namespace {

// The toolkit's arguments must outlive it.
int qt_argc = 1;
char qt_name[] = "tessaro";
char* qt_default_argv[] = {qt_name, nullptr};
char** qt_argv = qt_default_argv;
std::unique_ptr<QApplication> owned_app;
bool startup_ran = false;

// The run's end when the toolkit ends the process itself: on a lost display
// it warns, then calls exit(), whose handlers would destroy the application
// after its platform is gone (and other threads' objects under them). The
// program ends at the warning instead, with one log line and status 1; every
// file it writes is replaced whole, so none is left cut.
[[noreturn]] void end_run_now(const char* why) {
    tessaro_log::tessaro()->error("{}", why);
    std::_Exit(1);
}

QtMessageHandler log_toolkit_message = nullptr;

void on_toolkit_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (owned_app && type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
        end_run_now("The connection to the display was lost; the program ends.");
    if (log_toolkit_message) log_toolkit_message(type, context, text);
}

// Any other exit() while the application runs (registered after it, so run
// before it is destroyed).
void on_exit_during_run() {
    if (owned_app) end_run_now("The program was ended during its run, without its stop.");
}

// The toolkit's messages while the application is made. No platform that
// starts (no display to open) is a fatal message, after which the toolkit
// aborts: the start-up is refused there instead, as a refused start-up ends,
// with one line and status 1. Other messages are handed on once the
// application stands.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::mutex held_mutex;
std::vector<HeldMessage> held_messages;
QtMessageHandler handler_before_app = nullptr;

void on_message_while_starting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(held_mutex);
    if (type != QtFatalMsg) {
        held_messages.push_back({type, context.category ? context.category : "", text});
        return;
    }
    // The platform's own reason, when it gave one, else the toolkit's.
    QString reason = text.section(QLatin1Char('\n'), 0, 0).simplified();
    for (auto it = held_messages.rbegin(); it != held_messages.rend(); ++it) {
        if (it->category.starts_with("qt.qpa") && it->type != QtDebugMsg && it->type != QtInfoMsg) {
            reason = it->text.simplified();
            break;
        }
    }
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && reason.startsWith(QLatin1String("could not connect to display")))
        reason = QStringLiteral("DISPLAY is not set");
    std::string line = "launcher: no display can be opened: " + reason.toStdString();
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

void make_application() {
    held_messages.clear();
    handler_before_app = qInstallMessageHandler(on_message_while_starting);
    owned_app = std::make_unique<QApplication>(qt_argc, qt_argv);
    qInstallMessageHandler(handler_before_app);
    std::lock_guard lock(held_mutex);
    for (const HeldMessage& m : held_messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        if (handler_before_app) handler_before_app(m.type, context, m.text);
    }
    held_messages.clear();
}

// The system's fonts for Chinese and Japanese text are left out of the
// process's font configuration: the shipped faces declare the family of the
// system's Noto CJK faces, which would otherwise be drawn in their place and
// loaded beside them, and Han text that falls back from another font finds
// the shipped faces alone. Before the toolkit lists the fonts; a configuration
// that cannot be made leaves the system's as it was.
void leave_out_system_cjk_fonts() {
    static constexpr char kRules[] = R"(<?xml version="1.0"?>
<fontconfig><selectfont><rejectfont>
<pattern><patelt name="lang"><string>zh-cn</string></patelt></pattern>
<pattern><patelt name="lang"><string>zh-tw</string></patelt></pattern>
<pattern><patelt name="lang"><string>ja</string></patelt></pattern>
</rejectfont></selectfont></fontconfig>)";
    FcConfig* config = FcInitLoadConfig();
    const bool made = config &&
                      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcTrue) &&
                      FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    if (config) FcConfigDestroy(config);  // the current configuration holds its own reference
    if (!made) tessaro_log::tessaro()->warn("The font configuration keeps the system's CJK fonts.");
}

// The application font from the two Noto files; the family the files declare.
QString install_fonts(const std::string& regular, const std::string& bold) {
    leave_out_system_cjk_fonts();
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(regular));
    QFontDatabase::addApplicationFont(QString::fromStdString(bold));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    const QString family = families.isEmpty() ? QStringLiteral("Noto Sans SC") : families.front();
    QFont font(family);
    QApplication::setFont(font);
    return family;
}

}  // namespace

bool started() { return startup_ran; }

void end_toolkit() {
    if (!owned_app) return;
    QApplication::closeAllWindows();
    owned_app.reset();
}

std::string read_app_version() {
    std::string path;
    try {
        path = asset_finder::must_find("data/VERSION");
    } catch (const asset_finder::AssetNotFound&) {
        return "1.1";
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "1.1";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!tessaro_utf8::valid(bytes)) throw std::runtime_error(path + " is not UTF-8 text");
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0, e = bytes.size();
    while (b < e && blank(static_cast<unsigned char>(bytes[b]))) ++b;
    while (e > b && blank(static_cast<unsigned char>(bytes[e - 1]))) --e;
    return bytes.substr(b, e - b);
}

void initialize(AppRoot& app, int argc, char** argv) {
    // The environment is changed while this is the only thread.
    ensure_ca_bundle();
    host_env::map_large_blocks_apart();
    StartupState& st = app.startup;
    st = StartupState{};
    // The development switch, fixed for the run before anything reads it.
    {
        const char* value = std::getenv("TESSARO_DEBUG");
        st.DEBUG = development_switch(value ? std::optional<std::string>(value) : std::nullopt);
    }
    if (argv && argc > 0) {
        qt_argc = argc;
        qt_argv = argv;
    }

    // The toolkit's own logging: everything with the development switch on,
    // else warnings and above; before it starts.
    QLoggingCategory::setFilterRules(st.DEBUG ? QStringLiteral("*.debug=true") : QStringLiteral("*.debug=false\n*.info=false"));
    if (!QApplication::instance()) {
        make_application();
        static const bool exit_watched = std::atexit(on_exit_during_run) == 0;
        (void)exit_watched;
    }

    layout_loader::apply();
    asset_finder::init_toolkit_resources();
    const fs::path data_dir = tessaro_storage::ensure_dir();
    tessaro_storage::setup_file_logging();
    if (owned_app && !log_toolkit_message) log_toolkit_message = qInstallMessageHandler(on_toolkit_message);
    st.LOG_FILE = tessaro_storage::log_file_path();
    st.PLAYER_RECORD_PATH = tessaro_storage::player_record_path();
    // What a process killed while writing the records left behind (they may
    // not be read in this run: a signed-out start without the service).
    token_vault::vault_files::remove_stale_temporaries(st.PLAYER_RECORD_PATH);
    // Likewise the temporaries of the settings, the install record and the saved round.
    tessaro_storage::remove_stale_temp_files(data_dir);
    // The log holds this run only, beginning with one line of its own.
    tessaro_storage::start_log_afresh(st.LOG_FILE, "--- Starting the game GUI ---\n");
    // A log that cannot be written ends the start-up with that reason alone.
    tessaro_storage::check_log_start_up();

    st.APP_VERSION = read_app_version();
    auto root = tessaro_log::root();
    root->info("==== Tessaro v{} starting... ====", st.APP_VERSION);
    root->info("==== Assets base resolved to: {} ====", asset_finder::BASE().string());

    st.font_regular = asset_finder::must_find("fonts/NotoSansSC-Regular.ttf");
    st.font_bold = asset_finder::must_find("fonts/NotoSansSC-Bold.ttf");
    st.font_family = install_fonts(st.font_regular, st.font_bold);

    st.PLAT_FORM = app.startup_options.platform.empty() ? tessaro_platform::identifier() : app.startup_options.platform;
    root->info("==== Platform: {} ====", st.PLAT_FORM);

    InstallRecord record = load_or_create_install_meta(st.APP_VERSION, st.PLAT_FORM);
    st.install_meta = std::move(record.install_meta);
    st.INSTALL_ID = record.INSTALL_ID;

    SessionStartup startup;
    startup.platform = st.PLAT_FORM;
    startup.debug = st.DEBUG;
    startup.units = Units{widget_kit::density(), widget_kit::font_scale()};
    startup.after_device_class = [&app] {
        tessaro_log::tessaro()->info("==== Audio providers: {} ====", app.sounds.audio_providers_text());
    };
    ServiceOptions service_options = app.startup_options.services;
    app.first_window_drawn.clear();
    service_options.probe_after = &app.first_window_drawn;
    startup.service_connections = [&app, service_options](Session& s) {
        ServiceConnections& c = app.services;
        wire_connections(c, app.presence_callbacks);
        connect_services(s, c, app.startup.INSTALL_ID, service_options);
    };
    // Phones and tablets: the device class and the advertising bridge on our own layers.
    if (is_phone_platform(st.PLAT_FORM)) {
        const PhoneLayers& phone = app.startup_options.phone;
        const DeviceQueries local = local_device_queries();
        startup.device_queries.android_smallest_screen_width_dp = phone.device.android_smallest_screen_width_dp
                                                                      ? phone.device.android_smallest_screen_width_dp
                                                                      : local.android_smallest_screen_width_dp;
        startup.device_queries.ios_user_interface_idiom =
            phone.device.ios_user_interface_idiom ? phone.device.ios_user_interface_idiom : local.ios_user_interface_idiom;
        app.phone_ads = phone.ads ? phone.ads : std::make_shared<LocalAdsLayer>();
        startup.start_advertising = [ads = app.phone_ads](const AdStartRequest& request) { ads->start(request); };
    } else {
        app.phone_ads.reset();
    }
    wire_before_startup(app);
    init_session(startup);

    // The table view's class state from the layout sizes, then the subsystems
    // joined to the session and the services.
    init_table_scale(app.table_metrics, session().layout());
    wire_after_startup(app, session());
    install_tour_link(app.tour_link, app.table_metrics);
    // From here on a log line that cannot be written is told once and dropped.
    tessaro_storage::end_log_start_up();
    startup_ran = true;
}

}  // namespace tessaro

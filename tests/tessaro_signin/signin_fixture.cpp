#include "signin_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "tessaro/session/session.h"
#include "tessaro/shell/service_connections.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/temp_dir.h"


namespace signin_test {

using namespace tessaro;

void ensure_session() {
    static const bool done = [] {
        static test_support::TempDir home("tessaro-signin-home");
        setenv("HOME", home.path().c_str(), 1);
        static asset_finder::Finder finder(asset_finder::Platform::current(),
                                           std::filesystem::path(TESSARO_PACKAGE_DIR));
        SessionStartup s;
        s.assets = &finder;
        s.platform = "linux";
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        init_session(s);
        return true;
    }();
    (void)done;
}

void reset_session() {
    ensure_session();
    Session& s = session();
    const Params defaults = s.params_default();
    s.write([&](SharedState& st) {
        st.params = defaults;
        st.language = "ENG";
        st.avatar_files = avatar_files_default_list();
        st.player_records = player_records_default();
        st.game_params = builtin_game_params();
        st.tunables = Tunables{};
    });
    s.set_gui_language("ENG", true);
    s.IS_LOGGED_IN = false;
    services().set_exp_award_msg("");
    std::error_code ec;
    std::filesystem::remove(tessaro_storage::player_record_path(), ec);
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.method << " " << s.route << " " << s.body.dump();
}

ServiceRig::ServiceRig(std::string access, std::string refresh, std::chrono::seconds limit)
    : tokens(std::make_shared<tessaro_test::ScriptedTokenSource>(std::move(access), std::move(refresh))) {
    api_link::ClientOptions options;
    options.time_limit = limit;
    client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en", options);
}

std::vector<Seen> ServiceRig::seen(bool with_token_routes) const {
    std::vector<Seen> out;
    for (const auto& r : service.requests()) {
        const std::string route = r.route();
        if (!with_token_routes && route == "/token/refresh/") continue;
        Json body = r.body.empty() ? Json(nullptr) : Json::parse(r.body, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        out.push_back({r.method, route, std::move(body)});
    }
    return out;
}

}  // namespace signin_test

/*
 * Moves the program between signed out and signed in. Each change takes a number from
 * latest_change, switches the flag and the table at once on the GUI thread, then queues one job on
 * the sign-in worker for the service calls. The job hands its outcome back through post_to_gui,
 * where a result whose number is no longer the latest leaves the table alone. Jobs run one after
 * another, so a sign-out's job can undo what a sign-in's job did before it.
 */
#include "tessaro/signin/login_state.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tessaro/session/session.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/signin/login_actions.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro/signin/session_restore.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_worker.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

// These texts are both shown and, in stale_after_sign_in, compared exactly with the message line,
// so both uses must go through these functions.
std::string login_failed_text(bool chinese) { return chinese ? "登录失败。" : "Login failed."; }
std::string logged_out_text(bool chinese) { return chinese ? "已登出游戏。" : "Logged out."; }

// The line's notices that a successful sign-in makes untrue: an earlier
// sign-out or failed sign-in, a closed warning's "continue", a provider
// sign-in's waiting text or missing client id.
bool stale_after_sign_in(const std::string& shown) {
    // Both languages are tried, since the interface language may have changed after the notice was
    // written.
    for (const bool chinese : {false, true})
        if (shown == logged_out_text(chinese) || shown == login_failed_text(chinese) ||
            shown == continue_notice(chinese).toStdString())
            return true;
    return signin::is_provider_notice(shown);
}

std::string login_text(Session& s, bool signed_in) {
    const auto texts = s.texts();
    if (!texts) return {};
    return signed_in ? texts->logout_button_text : texts->login_button_text;
}

// The missing or unusable token key of a sign-in reply, or nullopt.
std::optional<std::string> unusable_token(const Json& response) {
    // The access token is checked first, so a reply that is no object at all is reported as
    // "access_token". A reply with access token "abc" and an empty refresh token yields
    // "refresh_token". A nullopt result means both can be read as strings without throwing.
    for (const char* key : {"access_token", "refresh_token"}) {
        const auto it = response.is_object() ? response.find(key) : response.end();
        if (!response.is_object() || it == response.end() || !it->is_string() || it->get<std::string>().empty())
            return std::string(key);
    }
    return std::nullopt;
}

// The state of the two buttons before the sign-in enabled them, for putting them back if it fails.
// Both stay false when no table was on display at that time.
struct ButtonsBefore {
    bool save = false;
    bool load = false;
};

// Hands `step` to the GUI thread; it does nothing once `sign_in` is gone.
void post_to_gui(SignInSession& sign_in, std::function<void(SignInSession&)> step) {
    // The raw pointer is used only after the weak token shows that the session still exists. Check
    // and use happen on the GUI thread, where the session must also be destroyed, or it could go
    // between the two.
    widget_kit::post([target = &sign_in, alive = std::weak_ptr<int>(sign_in.alive), step = std::move(step)] {
        if (!alive.expired()) step(*target);
    });
}

void finish_sign_in(SignInSession& sign_in, std::uint64_t change, bool signed_in, ButtonsBefore before) {
    // If a sign-in took number 3 and a sign-out then took 4, the sign-in's result arrives with 3
    // and is dropped, so it cannot overwrite the signed-out table.
    if (change != sign_in.latest_change.load()) return;
    Session& s = session();
    const SignInServices& deps = sign_in.services;
    auto log = tessaro_log::root();
    SignInTable* table = deps.table && deps.table->shown() ? deps.table.get() : nullptr;
    if (!signed_in) {
        // The tokens stay; the table goes back to the signed-out state.
        s.IS_LOGGED_IN = false;
        if (table) {
            table->set_login_text(login_text(s, false));
            table->set_enabled(TableButton::dashboard, false);
            // Restored, not just switched off: either button may have been enabled while the
            // player was signed out.
            table->set_enabled(TableButton::save, before.save);
            table->set_enabled(TableButton::load, before.load);
            table->set_message(login_failed_text(s.is_chinese()));
            table->enable_warning_ok();
        }
        log->warn("Login failed.");
        return;
    }
    const std::string award = deps.connections ? deps.connections->exp_award_msg() : std::string();
    if (table && !award.empty()) table->set_message(award);
    // History waits for the restored profile, unlike the dashboard, save and load buttons, which
    // on_login_success enables at once.
    if (table) table->set_enabled(TableButton::history, true);
    log->info("Logged in successfully.");
    if (table) table->enable_warning_ok();
    // A value set in the services overrides the device's own flag.
    const bool mobile = deps.is_mobile.value_or(s.device().IS_MOBILE);
    if (mobile && deps.ads.is_interstitial_ready && deps.ads.is_interstitial_ready() && deps.ads.clear_interstitial)
        deps.ads.clear_interstitial();
}

// The settings and records back to their defaults (the settings saved);
// false when they were the defaults already.
bool reset_to_defaults(Session& s) {
    Params defaults = s.params_default();
    const Json records = player_records_default();
    const bool changed = s.write([&](SharedState& st) {
        // The first start (its language detection and its tour) is not undone
        // by a sign-out: the next start is not a first run.
        defaults.set_first_time_run(st.params.first_time_run());
        // Nothing is written when the state matches already. The sign-out job uses this false to
        // skip a needless refresh of the seat.
        if (st.params == defaults && st.player_records == records) return false;
        st.player_records = records;
        st.params = defaults;
        if (auto files = defaults.avatar_files()) st.avatar_files = *files;
        return true;
    });
    try {
        // Saved even if nothing changed in memory. A failed save is logged and does not affect the
        // result, which speaks of the memory state alone.
        s.save_params();
    } catch (const std::exception& e) {
        tessaro_log::root()->error("Saving the settings at sign-out failed: {}", e.what());
    }
    return changed;
}

}  // namespace

void on_login_success(SignInSession& sign_in, const Json& response) {
    Session& s = session();
    auto log = tessaro_log::root();
    const SignInServices& deps = sign_in.services;
    SignInTable* table = deps.table && deps.table->shown() ? deps.table.get() : nullptr;
    // Checked before latest_change moves, so an unusable reply does not invalidate a sign-in or
    // sign-out still under way.
    if (const auto key = unusable_token(response)) {
        log->error("Sign-in reply without a usable \"{}\"; nothing changed.", *key);
        if (table) table->set_message(login_failed_text(s.is_chinese()));
        return;
    }
    const std::string access = response["access_token"].get<std::string>();
    const std::string refresh = response["refresh_token"].get<std::string>();

    const std::uint64_t change = ++sign_in.latest_change;
    s.IS_LOGGED_IN = true;
    ButtonsBefore before;
    if (table) {
        // Must be read before the two buttons are enabled below; otherwise a failed sign-in would
        // restore them as enabled.
        before = {table->enabled(TableButton::save), table->enabled(TableButton::load)};
        table->set_login_text(login_text(s, true));
        table->set_enabled(TableButton::dashboard, true);
        table->set_enabled(TableButton::save, true);
        table->set_enabled(TableButton::load, true);
        // A notice from before the sign-in is no longer true.
        if (stale_after_sign_in(table->message_text())) table->set_message("");
    }

    // The job runs on the session's own worker, which is joined before the session goes.
    sign_in.worker.post([&sign_in, change, access, refresh, before](std::stop_token stop) {
        // Tested just once, at the start. A sign-out that arrives later does not stop this job;
        // its own job runs afterwards and undoes the result.
        if (change != sign_in.latest_change.load()) return;  // a later change came first
        Session& ss = session();
        const SignInServices& d = sign_in.services;
        bool signed_in = false;
        try {
            // If storing the tokens throws, the restore is skipped and signed_in stays false,
            // which ends in the "Login failed." branch of finish_sign_in.
            if (d.token_manager) d.token_manager->save_tokens(access, refresh);
            // The flag is read again after the restore because a sign-out on the GUI thread may
            // have cleared it meanwhile.
            signed_in = check_user_info(d, ss) == RestorePath::profile_loaded && ss.IS_LOGGED_IN.load();
        } catch (const std::exception& e) {
            tessaro_log::root()->error("Session restore after sign-in failed: {}", e.what());
        }
        if (signed_in && d.api_client && !stop.stop_requested()) set_game_parameters(*d.api_client, ss);
        if (stop.stop_requested()) return;
        post_to_gui(sign_in, [change, signed_in, before](SignInSession& target) {
            finish_sign_in(target, change, signed_in, before);
        });
    });
}

void on_logout_success(SignInSession& sign_in, bool account_deleted) {
    Session& s = session();
    const SignInServices& deps = sign_in.services;
    SignInTable* table = deps.table && deps.table->shown() ? deps.table.get() : nullptr;
    // Taking a number here makes the result of a sign-in still running out of date.
    const std::uint64_t change = ++sign_in.latest_change;

    s.IS_LOGGED_IN = false;
    if (deps.ws_mgr) {
        deps.ws_mgr->stop();
        deps.ws_mgr->set_session_id("");
    }
    if (table) {
        table->set_login_text(login_text(s, false));
        table->set_enabled(TableButton::dashboard, false);
    }

    // What the uploads carry, taken before the defaults come back.
    struct Upload {
        Json records;
        api_link::ProfileSettings settings;
    };
    // Everything is copied in one read, before reset_to_defaults below wipes it; taken later, the
    // uploads would carry the default records and settings. An empty avatar list leaves the avatar
    // unset.
    Upload upload = s.read([](const SharedState& st) {
        Upload u;
        u.records = st.player_records;
        u.settings.language = st.preferred_language;
        const auto files = st.params.avatar_files();
        if (files && !files->empty()) u.settings.avatar = files->front();
        u.settings.nickname = st.params.nickname();
        return u;
    });

    reset_to_defaults(s);
    if (table) table->refresh_local_seat();

    // Unlike the sign-in job, this one does not compare its number first: the uploads and the
    // service sign-out run even if a later change has been made, and just the closing message is
    // withheld.
    sign_in.worker.post([&sign_in, change, account_deleted, upload = std::move(upload)](std::stop_token stop) {
        const SignInServices& d = sign_in.services;
        // A sign-in's job that was running meanwhile may have signed in again:
        // it is undone here, before the uploads.
        Session& ss = session();
        ss.IS_LOGGED_IN = false;
        if (d.ws_mgr) {
            d.ws_mgr->stop();
            d.ws_mgr->set_session_id("");
        }
        // True when a sign-in job put a profile back after the first reset. The seat is then
        // refreshed through a post, as this runs on the worker thread.
        if (reset_to_defaults(ss)) {
            post_to_gui(sign_in, [](SignInSession& target) {
                const SignInServices& dd = target.services;
                if (dd.table && dd.table->shown()) dd.table->refresh_local_seat();
            });
        }
        if (d.api_client) {
            // A deleted account has nothing left to upload to, but logout() still runs. The
            // uploads come before it because it removes the stored tokens.
            if (!account_deleted) {
                d.api_client->update_game_progress(upload.records);
                d.api_client->update_profile_settings(upload.settings);
            }
            // A throw here is logged and goes no further, so the closing step is still posted.
            try {
                d.api_client->logout();
            } catch (const std::exception& e) {
                tessaro_log::root()->error("Removing the stored tokens failed: {}", e.what());
            }
        }
        if (stop.stop_requested()) return;
        post_to_gui(sign_in, [change](SignInSession& target) {
            tessaro_log::root()->info("Logged out.");
            // A sign-out numbered 4 followed by a sign-in numbered 5 still writes its log line,
            // but does not put "Logged out." over the newer state.
            if (change != target.latest_change.load()) return;
            const SignInServices& dd = target.services;
            if (dd.table && dd.table->shown())
                dd.table->set_message(logged_out_text(session().is_chinese()));
        });
    });
}

}  // namespace tessaro

#pragma once
// The switch between the signed-out and the signed-in state. GUI thread.
//
// Both return at once: the table changes that need no service happen in the
// call, the service calls run as one job of the sign-in worker, and what
// they found reaches the table through the GUI dispatcher, in order. A
// sign-in and a sign-out that follow each other run their jobs in that order;
// the later one decides what the table shows.
#include <atomic>
#include <cstdint>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_worker.h"

namespace tessaro {

// What the sign-in and the sign-out reach, and the worker their service
// calls run on: the application object's, or a test's own. GUI thread,
// except where the worker reads the services.
struct SignInSession {
    SignInServices services;
    // Each sign-in and sign-out takes the next number; a job's result reaches
    // the table only while its number is the latest.
    std::atomic<std::uint64_t> latest_change{0};
    // Held weakly by the posts to the GUI thread: a post that runs after the
    // session is gone does nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // Last: stopped and joined before the members its jobs read go.
    SignInWorker worker{"Sign-in worker"};
};

// Ends every successful sign-in with the service's reply, which must hold
// "access_token" and "refresh_token" as non-empty texts (anything else
// changes nothing and shows "Login failed."). Marks the player signed in and
// switches the table's buttons; the worker stores the tokens, restores the
// session and, when the profile loaded, loads the game parameters; then the
// table shows the login bonus and enables the history button, or, when the
// restore found no profile, goes back to signed out with "Login failed.".
void on_login_success(SignInSession& sign_in, const nlohmann::ordered_json& response);

// Signs the player out: presence stopped, the table's login and dashboard
// buttons switched, the settings and records back to their defaults (and
// saved); the worker uploads the progress and the profile settings (unless
// the account was just deleted) and signs out at the service, then the
// message line says "Logged out.".
void on_logout_success(SignInSession& sign_in, bool account_deleted = false);

}  // namespace tessaro

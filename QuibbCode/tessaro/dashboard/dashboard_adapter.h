#pragma once
// Connects the dashboard to the running program: the one place that names
// the table view, the session and the sign-in for it.
#include <functional>

namespace tessaro {
class Session;
class ShownTable;
struct ServiceConnections;
struct SignInSession;
struct StartupState;
class WarningPopup;
}  // namespace tessaro
namespace tessaro::signin {
class SignInWorkers;
struct SignInDeps;
}  // namespace tessaro::signin

namespace tessaro::dashboard {

struct DashboardDeps;

// Fills `deps` (GUI thread, after the start-up): the calls run on `workers`,
// the sign-out is `sign_in`'s, the sign-in popup opens on `sign_in_deps`,
// the warnings on `warnings`, the platform, version and fonts are the
// start-up's, the table is the one `shown` has on display, whose tables'
// metrics size the popups. All of them outlive every copy of `deps`.
void connect_dashboard(DashboardDeps& deps, signin::SignInWorkers& workers, SignInSession& sign_in,
                       const signin::SignInDeps& sign_in_deps, Session& s, ServiceConnections& c,
                       const StartupState& startup, WarningPopup& warnings, const ShownTable& shown);

// `sign_in`'s sign-out, then `then` on the GUI thread once the sign-out's
// own message line has been written (GUI thread).
void sign_out_then(SignInSession& sign_in, bool account_deleted, std::function<void()> then);

}  // namespace tessaro::dashboard

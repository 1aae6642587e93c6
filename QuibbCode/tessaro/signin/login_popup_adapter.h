#pragma once
// Connects the sign-in popups to the running program: the one place that
// names the table on display, the session and the services.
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

// Fills `deps` from the session, the services and what the start-up fixed
// (GUI thread, after the start-up): the popups' calls run on `workers`, a
// sign-in and a sign-out end in `sign_in`, the OK button enabled is that of
// `warnings`, the popups open over `shown`'s application window at the
// tables' size and write the message line of its table. All of them outlive
// every copy of `deps`.
void connect_sign_in_popups(SignInDeps& deps, SignInWorkers& workers, SignInSession& sign_in, Session& s,
                            ServiceConnections& c, const StartupState& startup, WarningPopup& warnings,
                            const ShownTable& shown);

}  // namespace tessaro::signin

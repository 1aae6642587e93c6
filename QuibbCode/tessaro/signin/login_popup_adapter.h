#pragma once
// Connects the sign-in popups to the running program: the one place that
// names the shell's table hooks, session and services.
namespace tessaro {
class Session;
struct ServiceConnections;
}  // namespace tessaro

namespace tessaro::signin {

// Fills sign_in_deps() from the session and the services (GUI thread, after
// the start-up). The sign-in completion stays the logging default until the
// session's own is connected.
void connect_sign_in_popups(Session& s, ServiceConnections& c);

}  // namespace tessaro::signin

#pragma once
// Connects the dashboard to the running program: the one place that names
// the table view, the session and the sign-in for it.
#include <functional>

#include "tessaro/dashboard/dashboard_deps.h"
#include "tessaro/app_services/table_metrics.h"

namespace tessaro {
class Session;
struct ServiceConnections;
}  // namespace tessaro

namespace tessaro::dashboard {

// Fills dashboard_deps() (GUI thread, after the start-up).
void connect_dashboard(Session& s, ServiceConnections& c);

// The popups' look: the session's theme and spacing at this table scale.
DashboardLook themed_look(Session& s, const TableMetrics& table);

// The session's sign-out, then `then` on the GUI thread once the sign-out's
// own message line has been written (GUI thread).
void sign_out_then(bool account_deleted, std::function<void()> then);

}  // namespace tessaro::dashboard

/*
 * Keeps one table state for the process, built at first call.
 */
#include "tessaro/app_services/table_state.h"

namespace tessaro {

TableState& table_view_state() {
    static TableState s;
    return s;
}

}  // namespace tessaro

#pragma once
// The table view's metrics: one process-wide record shared by the GUI thread
// and the workers that size what they hand to it. Read and written under
// `mutex`. The round on the table is the live round (round/live_round.h).
#include <mutex>

#include "tessaro/app_services/table_metrics.h"

namespace tessaro {

class TableState {
public:
    // A copy of every field.
    TableMetrics snapshot() const {
        std::lock_guard lock(mutex_);
        return fields_;
    }
    // Runs `fn(TableMetrics&)` under the lock and returns its result. Never
    // wait, sleep or post to the GUI inside.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(fields_);
    }
    template <typename Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return fn(static_cast<const TableMetrics&>(fields_));
    }

private:
    mutable std::mutex mutex_;
    TableMetrics fields_;
};

// The metrics the table view draws with: written by the resize handling and
// the table's init, read by everything sized like the table.
TableState& table_view_state();

}  // namespace tessaro

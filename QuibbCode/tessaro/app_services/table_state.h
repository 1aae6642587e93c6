#pragma once
// The table view's metrics: the one record the GUI thread and the workers
// that size what they hand to it share, owned by the application root (or a
// test's table context). Read and written under `mutex`. The round on the
// table is the live round (round/live_round.h).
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

}  // namespace tessaro

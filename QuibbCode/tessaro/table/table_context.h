#pragma once
// What the tables of one application draw with: the environment the shell
// fills and the metrics the resize handling writes. The application root
// owns one and makes every GameScreen with it; the tables read it at each
// use, so a new environment (init) reaches the tables already built. Tests
// and tools make their own.
#include <memory>

#include "tessaro/app_services/table_state.h"
#include "tessaro/table/table_environment.h"

namespace tessaro {

class TableContext {
public:
    // Draws with `metrics` (the root's, shared with the resize handling).
    explicit TableContext(TableState& metrics);
    // Draws with metrics of its own.
    TableContext();
    TableContext(const TableContext&) = delete;
    TableContext& operator=(const TableContext&) = delete;

    // Takes `env` (start-up): the metrics back to its first values and the
    // round's table part reset. An empty must_find becomes the process-wide
    // asset finder's.
    void init(TableEnvironment env);

    // Read from any thread; init runs before the workers that read it.
    const TableEnvironment& environment() const { return env_; }
    TableState& state() const { return state_; }

private:
    std::unique_ptr<TableState> own_state_;
    TableState& state_;
    TableEnvironment env_;
};

}  // namespace tessaro

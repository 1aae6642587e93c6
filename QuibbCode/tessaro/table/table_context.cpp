/*
 * Holds the environment and metrics that tables draw with, using either shared metrics or its own.
 */
#include "tessaro/table/table_context.h"

#include <utility>

#include "asset_finder/asset_finder.h"

namespace tessaro {

namespace {

std::string default_must_find(std::string_view relpath) { return asset_finder::must_find(relpath); }

}  // namespace

TableContext::TableContext(TableState& metrics) : state_(metrics) { env_.must_find = default_must_find; }

// own_state_ is declared before state_ and so is built first; swapping the members would bind the
// reference through an empty pointer.
TableContext::TableContext() : own_state_(std::make_unique<TableState>()), state_(*own_state_) {
    env_.must_find = default_must_find;
}

void TableContext::init(TableEnvironment env) {
    if (!env.must_find) env.must_find = default_must_find;
    env_ = std::move(env);
    state_.with([&](TableMetrics& f) { f = env_.metrics; });
    if (env_.round) env_.round->reset_table(env_.deal_wait_time);
}

}  // namespace tessaro

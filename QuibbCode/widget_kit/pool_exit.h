#pragma once
#include <functional>

class QThreadPool;

namespace widget_kit {

// Runs `action` when the current application quits or goes away, and so on
// for every application object in turn. Call on the GUI thread before each
// piece of work the action must end; a key already registered keeps its
// first action, so repeated calls are cheap.
void on_application_exit(const void* key, std::function<void()> action);

// Makes the current application clear `pool` and wait for its running tasks
// when it quits or goes away, before the toolkit's statics (image readers,
// the global pool used by scaling) are torn down under a running task. Call
// on the GUI thread before each start. The pool must live until the process
// ends.
void drain_pool_at_exit(QThreadPool* pool);

}  // namespace widget_kit

#pragma once

class QThreadPool;

namespace widget_kit {

// Makes the current application clear `pool` and wait for its running tasks
// when it quits or goes away, before the toolkit's statics (image readers,
// the global pool used by scaling) are torn down under a running task. Call
// on the GUI thread before each start; repeated calls are cheap. The pool
// must live until the process ends.
void drain_pool_at_exit(QThreadPool* pool);

}  // namespace widget_kit

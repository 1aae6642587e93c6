/*
 * Makes the process's root on first use, its session included.
 */
#include "tessaro/shell/app_root.h"

namespace tessaro {

AppRoot& app_root() {
    static AppRoot root;
    return root;
}

Session& session() { return app_root().session; }

}  // namespace tessaro

#include "tessaro/shell/app_root.h"

namespace tessaro {

AppRoot& app_root() {
    static AppRoot root;
    return root;
}

}  // namespace tessaro

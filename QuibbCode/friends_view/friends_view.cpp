#include "friends_view/friends_view.h"

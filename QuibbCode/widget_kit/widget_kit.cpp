#include "widget_kit/widget_kit.h"

#include "widget_kit.h"

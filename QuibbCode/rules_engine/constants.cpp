#include "rules_engine.h"

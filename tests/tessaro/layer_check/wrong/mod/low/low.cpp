/*
 * Implements low() by calling high(), so here low depends on high.
 */
#include "mod/low/low.h"

#include "mod/high/high.h"

int low() { return high(); }

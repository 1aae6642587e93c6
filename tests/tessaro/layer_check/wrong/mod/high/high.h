/*
 * Declares high() and includes the low module's header, a dependency from high to low.
 */
#pragma once
#include "mod/low/low.h"
int high();

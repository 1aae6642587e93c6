#pragma once
// For code that still includes the logger by its bare name (the rules engine);
// removed once that code includes "tessaro_storage/named_logger.h".
#include "tessaro_storage/named_logger.h"

/*
 * Gives the start-up a layout step with an empty body.
 */
#include "layout_loader/layout_loader.h"

namespace layout_loader {

void apply() {}

}  // namespace layout_loader

#pragma once

namespace layout_loader {

// The layout bootstrap of the start-up; there is nothing to load.
void apply();

}  // namespace layout_loader

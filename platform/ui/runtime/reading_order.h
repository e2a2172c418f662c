#pragma once
// The order in which Tab runs through a panel's controls: reading order. The controls inside a frame
// follow one another; frames and the controls outside any frame are read line by line, each line left
// to right.
#include <vector>

#include "platform/ui/runtime/uir_file.h"

namespace ui {

// The numbers of the controls that are not frames, in reading order.
std::vector<int> ReadingOrder(const std::vector<ControlDescription> &controls);

} // namespace ui

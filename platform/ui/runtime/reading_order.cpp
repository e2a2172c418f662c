/*
 * Computes the Tab order of a panel. Each control that is not a frame goes to the smallest frame
 * containing its centre. A frame's members are sorted line by line and left to right, then packed
 * into one block placed at the frame's top-left corner. These blocks and the controls outside any
 * frame are sorted the same way, and their numbers are concatenated. Frames with no members add
 * nothing, and frame numbers never appear in the result.
 */
#include "platform/ui/runtime/reading_order.h"

#include <algorithm>

namespace ui {
namespace {

// Tops closer than this stand on one line: controls of one row differ in height and label.
constexpr int kLineTolerance = 24;

// The sort key is x and y. numbers is what the item contributes to the final order.
struct Placed {
  int x = 0;
  int y = 0;
  std::vector<int> numbers; // a control, or a frame's controls in reading order
};

// The test uses the control's centre against a half-open rectangle. A control at x=10 with width
// 20 has centreX 20, which is outside a frame at x=0 with width 20 because 20 < 20 fails.
bool Inside(const ControlDescription &control, const ControlDescription &frame) {
  const int centreX = control.x + control.width / 2;
  const int centreY = control.y + control.height / 2;
  return centreX >= frame.x && centreX < frame.x + frame.width && centreY >= frame.y &&
         centreY < frame.y + frame.height;
}

// Line by line from the top, each line from the left.
void SortByLines(std::vector<Placed> &items) {
  // A line starts at the topmost remaining item and takes every item whose top is below that top
  // plus kLineTolerance. Tops 100, 110 and 123 share a line, and 124 starts the next. The limit is
  // measured from the line's first item, not chained item to item.
  std::stable_sort(items.begin(), items.end(), [](const Placed &a, const Placed &b) { return a.y < b.y; });
  for (auto line = items.begin(); line != items.end();) {
    const int top = line->y;
    const auto end =
        std::find_if(line, items.end(), [top](const Placed &p) { return p.y >= top + kLineTolerance; });
    // A stable sort keeps items with equal x in their top-to-bottom order.
    std::stable_sort(line, end, [](const Placed &a, const Placed &b) { return a.x < b.x; });
    line = end;
  }
}

} // namespace

std::vector<int> ReadingOrder(const std::vector<ControlDescription> &controls) {
  std::vector<const ControlDescription *> frames;
  for (const auto &control : controls) {
    if (control.kind == ControlKind::Frame) {
      frames.push_back(&control);
    }
  }
  // Each control belongs to the smallest frame around it.
  std::vector<std::vector<Placed>> inFrame(frames.size());
  std::vector<Placed> blocks;
  for (const auto &control : controls) {
    if (control.kind == ControlKind::Frame) {
      continue;
    }
    const ControlDescription *owner = nullptr;
    size_t ownerIndex = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto *frame = frames[i];
      if (Inside(control, *frame) &&
          (owner == nullptr || frame->width * frame->height < owner->width * owner->height)) {
        owner = frame;
        ownerIndex = i;
      }
    }
    const Placed placed{control.x, control.y, {control.number}};
    if (owner == nullptr) {
      // A control in no frame becomes a block of its own.
      blocks.push_back(placed);
    } else {
      inFrame[ownerIndex].push_back(placed);
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (inFrame[i].empty()) {
      continue;
    }
    SortByLines(inFrame[i]);
    // The block sorts by the frame's corner, not by its members' positions.
    Placed block{frames[i]->x, frames[i]->y, {}};
    for (const auto &member : inFrame[i]) {
      // Each member holds exactly one number, as built at the placement step above.
      block.numbers.push_back(member.numbers.front());
    }
    blocks.push_back(std::move(block));
  }
  SortByLines(blocks);
  std::vector<int> order;
  for (const auto &block : blocks) {
    order.insert(order.end(), block.numbers.begin(), block.numbers.end());
  }
  return order;
}

} // namespace ui

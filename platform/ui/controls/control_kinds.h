#pragma once
// The adapter of each kind of control (AdapterFor picks among them).
#include "platform/ui/controls/control_adapter.h"

namespace ui {

// An adapter holds no state: one of each kind serves every panel.
template <typename Adapter> const ControlAdapter &OneOf() {
  static const Adapter adapter;
  return adapter;
}

const ControlAdapter &CommandAdapter();
const ControlAdapter &ToggleAdapter();
const ControlAdapter &LedAdapter();
const ControlAdapter &NumericAdapter();
const ControlAdapter &StringAdapter();
const ControlAdapter &TextBoxAdapter();
const ControlAdapter &TextMessageAdapter();
const ControlAdapter &RingAdapter();
const ControlAdapter &TableAdapter();
const ControlAdapter &ProgressBarAdapter();
const ControlAdapter &PictureAdapter();
const ControlAdapter &CanvasAdapter();
const ControlAdapter &TimerAdapter();
const ControlAdapter &FrameAdapter();
const ControlAdapter &TabAdapter();

} // namespace ui

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/runtime/reading_order.h"

namespace ui {
namespace {

ControlDescription Control(int number, ControlKind kind, int x, int y, int width = 100, int height = 26) {
  ControlDescription control;
  control.number = number;
  control.kind = kind;
  control.x = x;
  control.y = y;
  control.width = width;
  control.height = height;
  return control;
}

ControlDescription Button(int number, int x, int y) {
  return Control(number, ControlKind::Command, x, y);
}

ControlDescription Frame(int number, int x, int y, int width, int height) {
  return Control(number, ControlKind::Frame, x, y, width, height);
}

struct OrderCase {
  std::string name;
  std::vector<ControlDescription> controls; // in the resource's order
  std::vector<int> expected;
};

class ReadingOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReadingOrderCases, TabRunsInReadingOrder) {
  EXPECT_EQ(ReadingOrder(GetParam().controls), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, ReadingOrderCases,
    ::testing::Values(
        // Line by line, each from the left, whatever the resource's order.
        OrderCase{"Lines",
                  {Button(3, 200, 60), Button(2, 200, 10), Button(4, 10, 60), Button(1, 10, 10)},
                  {1, 2, 4, 3}},
        // Tops a few pixels apart (a ring beside a taller button) stand on one line.
        OrderCase{"RaggedLine", {Button(2, 200, 10), Button(1, 10, 20), Button(3, 10, 60)}, {1, 2, 3}},
        // A frame's controls follow one another before the next frame's, even where their lines
        // interleave with the other frame's.
        OrderCase{"Frames",
                  {Frame(50, 300, 8, 300, 200), Button(20, 310, 30), Button(21, 310, 100),
                   Frame(51, 10, 8, 280, 200), Button(10, 20, 50), Button(11, 20, 150)},
                  {10, 11, 20, 21}},
        // A tall table on the left, a frame of fields and a frame of buttons beside it: the table,
        // then the fields, then the buttons, then what lies below outside any frame.
        OrderCase{"TableBesideFrames",
                  {Control(6, ControlKind::Table, 10, 28, 300, 480), Frame(60, 322, 8, 320, 420),
                   Control(11, ControlKind::String, 334, 48, 296, 26),
                   Control(17, ControlKind::String, 334, 98), Frame(61, 654, 8, 316, 190), Button(4, 666, 32),
                   Button(2, 666, 70), Control(40, ControlKind::Toggle, 334, 440)},
                  {6, 11, 17, 4, 2, 40}},
        // A frame inside a frame: its controls belong to the inner one.
        OrderCase{"NestedFrames",
                  {Frame(1, 0, 0, 400, 300), Frame(2, 200, 100, 190, 190), Button(5, 210, 120),
                   Button(6, 10, 200), Button(7, 10, 20)},
                  {7, 6, 5}}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace ui

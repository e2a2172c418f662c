#pragma once
// Where the main window's controls that several parts of the program fill sit on its panel.

namespace main_layout {

constexpr int kPortRing = 3;
constexpr int kControllerVersion = 7;
constexpr int kPasswordField = 13;
constexpr int kBusLabel = 31;
constexpr int kBusType = 32;
constexpr int kConnectButton = 36;
constexpr int kSerialNumber = 37;
constexpr int kDoorCycles = 38;

} // namespace main_layout

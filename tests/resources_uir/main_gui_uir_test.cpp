// MainGUI.uir holds every panel and control that the program addresses by number, with the kind and
// the callback the program expects; every panel renders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <filesystem>
#include <set>
#include <system_error>

#include <unistd.h>

#include "platform/ui/qt_user_interface.h"
#include "platform/ui/runtime/ui.h"

namespace ui {
namespace {

// The path is built from SK_SOURCE_DIR, a compile definition, so every test reads the resource in
// the source tree whatever the working folder is when the tests run.
const std::string kUir = std::string(SK_SOURCE_DIR) + "/resources/MainGUI.uir";

// One row per control that the program addresses by number; the test compares callback as a
// string, so an empty callback means the resource must bind no callback to that control, not that
// any callback will do.
struct Expected {
  int panel;
  int control;
  ControlKind kind;
  const char *callback; // "" when the control has none
};

// What the program relies on: panel, control number, kind and callback name.
const Expected kExpected[] = {
    // Main window.
    {1, 2, ControlKind::Command, "HandleInfoButton"},
    {1, 3, ControlKind::Ring, "HandleComPort"},
    {1, 4, ControlKind::Command, "HandleHelpButton"},
    {1, 5, ControlKind::Command, "HandleQuitButton"},
    {1, 7, ControlKind::TextBox, ""},
    {1, 8, ControlKind::Picture, ""},
    {1, 12, ControlKind::Picture, ""},
    {1, 13, ControlKind::String, "HandlePasswordField"},
    {1, 14, ControlKind::Picture, ""},
    {1, 16, ControlKind::Picture, ""},
    {1, 23, ControlKind::Canvas, "CB_HandleEasyTab"},
    {1, 24, ControlKind::TextMessage, ""},
    {1, 28, ControlKind::Picture, ""},
    {1, 29, ControlKind::Picture, ""},
    {1, 30, ControlKind::Picture, ""},
    {1, 32, ControlKind::TextMessage, ""},
    {1, 34, ControlKind::Numeric, ""},
    {1, 36, ControlKind::Command, "HandleConnectButton"},
    {1, 37, ControlKind::Numeric, "HandleSerNumNumeric"},
    {1, 38, ControlKind::Numeric, ""},
    // Parametrisation tab.
    {2, 2, ControlKind::Command, "HandlePCToCtrButton"},
    {2, 3, ControlKind::Command, "HandleDiskToPCButton"},
    {2, 4, ControlKind::Command, "HandleCtrToPCButton"},
    {2, 5, ControlKind::Command, "HandlePCToDiskButton"},
    {2, 6, ControlKind::Table, "HandleTable"},
    {2, 7, ControlKind::Toggle, ""},
    {2, 8, ControlKind::Command, "HandleReportButton"},
    {2, 9, ControlKind::Command, "HandlePrintButton"},
    {2, 11, ControlKind::String, "HandleEditorField"},
    {2, 12, ControlKind::String, ""},
    {2, 13, ControlKind::String, ""},
    {2, 16, ControlKind::Table, ""},
    {2, 17, ControlKind::String, "HandleSerialField"},
    {2, 18, ControlKind::String, "HandleDateField"},
    {2, 19, ControlKind::TextBox, ""},
    {2, 21, ControlKind::ProgressBar, ""},
    {2, 22, ControlKind::TextMessage, ""},
    {2, 23, ControlKind::Led, ""},
    {2, 24, ControlKind::Led, ""},
    {2, 28, ControlKind::Command, "AddRowForSerialNumber"},
    {2, 29, ControlKind::Command, "RemRowForSerialNumber"},
    {2, 30, ControlKind::Command, "OpenWindowForParalistEdit"},
    {2, 31, ControlKind::Command, "HandleFactoryDefault"},
    {2, 34, ControlKind::TextMessage, ""},
    {2, 35, ControlKind::TextMessage, ""},
    // Door-control tab (switches, displays; LEDs are checked as a group below).
    {3, 3, ControlKind::Command, "HandleOpenButton"},
    {3, 4, ControlKind::Command, "HandleStopButton"},
    {3, 5, ControlKind::Command, "HandleCloseButton"},
    {3, 30, ControlKind::Table, ""},
    {3, 31, ControlKind::Toggle, "HandleDisplaySwitch"},
    {3, 120, ControlKind::Timer, "HandleTimerExDC"},
    {3, 154, ControlKind::TextMessage, ""},
    {3, 173, ControlKind::Table, ""},
    {3, 174, ControlKind::TextMessage, ""},
    {3, 175, ControlKind::TextMessage, ""},
    // Time-switch tab.
    {4, 3, ControlKind::Command, "HandleWriteButton"},
    {4, 4, ControlKind::Command, "HandleReadButton"},
    {4, 5, ControlKind::Command, "HandleLoadButton"},
    {4, 6, ControlKind::Command, "HandleSaveButton"},
    {4, 8, ControlKind::Numeric, "HandleLogicChannel"},
    {4, 9, ControlKind::Numeric, "HandleLogicChannel"},
    {4, 10, ControlKind::Numeric, "HandleLogicChannel"},
    {4, 11, ControlKind::Table, "HandleProgrammTable"},
    {4, 13, ControlKind::Command, "HandleResetButton"},
    {4, 14, ControlKind::Ring, "HandleMonthRing"},
    {4, 15, ControlKind::Numeric, "HandleNumericYear"},
    {4, 16, ControlKind::Canvas, "HandleCanvasArea"},
    {4, 17, ControlKind::Command, "HandleSetDateandTime"},
    {4, 18, ControlKind::Numeric, "HandleLogicChannel"},
    {4, 19, ControlKind::Table, "HandleCalendarTable"},
    {4, 33, ControlKind::TextMessage, ""},
    {4, 34, ControlKind::TextMessage, ""},
    {4, 35, ControlKind::TextMessage, ""},
    {4, 36, ControlKind::Toggle, "CB_ActivateSwitchPrograms"},
    // Info box.
    {5, 2, ControlKind::TextBox, ""},
    {5, 3, ControlKind::Command, "HandleLeaveInfo"},
    // Log-conversion tab.
    {6, 2, ControlKind::Command, "HandleSelectPathButton"},
    {6, 3, ControlKind::Command, "HandleSaveLogFileButton"},
    {6, 4, ControlKind::Command, "HandleOpenFolder"},
    {6, 5, ControlKind::String, ""},
    {6, 6, ControlKind::String, ""},
    {6, 7, ControlKind::String, ""},
    {6, 8, ControlKind::String, ""},
    {6, 19, ControlKind::ProgressBar, ""},
    {6, 20, ControlKind::ProgressBar, ""},
    {6, 21, ControlKind::TextMessage, ""},
    {6, 23, ControlKind::TextMessage, ""},
    {6, 25, ControlKind::TextMessage, ""},
    {6, 26, ControlKind::TextMessage, ""},
    // Production-test tab.
    {7, 2, ControlKind::TextBox, ""},
    {7, 3, ControlKind::Command, "HandleLoadZorvikButton"},
    {7, 4, ControlKind::Command, "HandleStopZorvikButton"},
    {7, 5, ControlKind::Command, "HandleStartZorvikButton"},
    {7, 6, ControlKind::TextMessage, ""},
    {7, 7, ControlKind::Timer, "HandleTimerProductionTest"},
    // Parameter-list editor.
    {8, 2, ControlKind::Table, "HandleParalistEditTable"},
    {8, 7, ControlKind::Table, "HandleParalistEditTable"},
    {8, 11, ControlKind::Numeric, ""},
};

// Panel-level callbacks, checked apart from the control rows; a panel that is not listed here has
// its panel callback left unchecked.
const std::pair<int, const char *> kPanelCallbacks[] = {
    {1, "HandleMainPanel"}, {5, "CB_PanelInfo"}, {6, "HandlePanelLFC"}};

// Callbacks the file binds to controls that the program does not address by number.
const char *const kOtherCallbacks[] = {
    "HandleInputSwitches", "HandleSwitchesOffButton", "AddAllParamFromPool2App", "AddParamFromPool2App",
    "RemAllParamFromApp",  "RemParamFromApp",         "CreateParamForApp",       "CloseWindowForParalistEdit",
    "HandleSerCanSwitch",  "HandleCanPort",           "HandleCanBaudRing"};

// Finds a control by panel and control number with a linear search and returns nullptr when the
// panel is missing or has no control with that number; if a number occurs twice, the first in file
// order is returned. The pointer points into the file's own control list, so it stays valid only
// as long as that UirFile does.
const ControlDescription *FindControl(const UirFile &file, int panel, int control) {
  const PanelDescription *description = file.Panel(panel);
  if (description == nullptr) {
    return nullptr;
  }
  for (const auto &c : description->controls) {
    if (c.number == control) {
      return &c;
    }
  }
  return nullptr;
}

// A load error is recorded as a non-fatal failure with the loader's message, and an empty UirFile
// is returned so the caller goes on; every later FindControl on it yields nullptr, and the
// caller's ASSERT then stops the test.
UirFile Load() {
  auto loaded = LoadUirFile(kUir);
  if (const auto *error = std::get_if<UirError>(&loaded)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<UirFile>(loaded);
}

// ASSERT on a missing control ends the whole test at the first missing row, so rows after it stay
// unchecked until it is found; kind and callback use EXPECT, so every mismatch of a control that
// is found gets reported in one run.
TEST(MainGuiUir, EveryAddressedControlHasItsKindAndCallback) {
  const UirFile file = Load();
  for (const auto &e : kExpected) {
    const ControlDescription *control = FindControl(file, e.panel, e.control);
    ASSERT_NE(control, nullptr) << "panel " << e.panel << " control " << e.control;
    EXPECT_EQ(control->kind, e.kind) << "panel " << e.panel << " control " << e.control;
    EXPECT_EQ(control->callback, e.callback) << "panel " << e.panel << " control " << e.control;
  }
  for (const auto &[panel, callback] : kPanelCallbacks) {
    ASSERT_NE(file.Panel(panel), nullptr);
    EXPECT_EQ(file.Panel(panel)->callback, callback);
  }
}

// Fields whose contents the resource limits: the password takes the seven characters a password has;
// the list editor's next number reads as every parameter number does, in hexadecimal.
TEST(MainGuiUir, FieldsHoldWhatTheyAreFor) {
  const UirFile file = Load();
  // attributes.at throws std::out_of_range when the resource gives the password field no
  // maxlength, and gtest reports that as an exception in the test.
  const ControlDescription *password = FindControl(file, 1, 13);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->attributes.at("maxlength"), "7");
  const ControlDescription *nextNumber = FindControl(file, 8, 11);
  ASSERT_NE(nextNumber, nullptr);
  // Checking count first keeps a missing format attribute from throwing: the comparison of "" with
  // "hex" then fails with a readable message.
  EXPECT_EQ(nextNumber->attributes.count("format") != 0 ? nextNumber->attributes.at("format") : "", "hex");
}

// Each controller model's picture names an image that comes with the resource.
TEST(MainGuiUir, ControllerPicturesShowAPicture) {
  const UirFile file = Load();
  // These are the same control numbers that kExpected lists as pictures on panel 1.
  for (const int picture : {8, 12, 14, 16, 28, 29, 30}) {
    const ControlDescription *control = FindControl(file, 1, picture);
    ASSERT_NE(control, nullptr) << picture;
    const auto value = control->attributes.find("value");
    ASSERT_NE(value, control->attributes.end()) << picture << " names no picture";
    // The attribute value is taken relative to the resources folder; QImage is null when that file
    // is missing or cannot be decoded.
    const QImage image(QString::fromStdString(std::string(SK_SOURCE_DIR) + "/resources/" + value->second));
    EXPECT_FALSE(image.isNull()) << value->second;
  }
}

TEST(MainGuiUir, DoorControlSwitchesAndLampsAreAllThere) {
  const UirFile file = Load();
  // Control numbers 9 to 28 plus 29, 32, 33 and 34 must all be toggles bound to
  // HandleInputSwitches; the set visits each number once, in ascending order.
  std::set<int> switches{32, 33, 34, 29};
  for (int c = 9; c <= 28; ++c) {
    switches.insert(c);
  }
  for (const int c : switches) {
    const auto *control = FindControl(file, 3, c);
    ASSERT_NE(control, nullptr) << c;
    EXPECT_EQ(control->kind, ControlKind::Toggle) << c;
    EXPECT_EQ(control->callback, "HandleInputSwitches") << c;
  }
  // The lamps are gathered from several ranges and an explicit list into one set, which drops any
  // number given twice; each one must exist on panel 3 and be an LED, while their callbacks are
  // not checked.
  std::set<int> lamps;
  for (int c = 60; c <= 82; ++c)
    lamps.insert(c);
  for (int c = 107; c <= 117; ++c)
    lamps.insert(c);
  for (const int c : {84, 178, 179, 180})
    lamps.insert(c);
  for (const int c :
       {118, 105, 104, 103, 102, 101, 100, 99, 98, 97, 96, 95, 94, 83, 93, 92, 91, 90, 89, 88, 87, 86, 85,
        106, 59,  58,  57,  55,  54,  53,  52, 51, 50, 49, 48, 47, 45, 46, 44, 43, 42, 41, 40, 39, 36, 38}) {
    lamps.insert(c);
  }
  for (int c = 121; c <= 152; ++c)
    lamps.insert(c);
  for (const int c : lamps) {
    const auto *control = FindControl(file, 3, c);
    ASSERT_NE(control, nullptr) << c;
    EXPECT_EQ(control->kind, ControlKind::Led) << c;
  }
  // Control 173 is listed in kExpected as a table; here its grid must be 16 columns by 2 rows.
  const auto *lcd = FindControl(file, 3, 173);
  EXPECT_EQ(lcd->columns.size(), 16u);
  EXPECT_EQ(lcd->rows, 2);
}

// Handlers that ignore their arguments and return 0, so that each callback name the file binds has
// a function behind it before any panel is loaded.
int NoOp(int, int, int, void *, int, int) {
  return 0;
}
int NoOpPanel(int, int, void *, int, int) {
  return 0;
}

// Loads every panel in a real (offscreen) window and writes a picture of each into the build tree,
// where the layout can be looked at.
TEST(MainGuiUir, EveryPanelLoadsAndRenders) {
  // Kept static so the argument storage stays valid for as long as the window may use it, as Qt's
  // application classes require of argc and argv.
  static int argc = 1;
  static char name[] = "test_resources_uir";
  static char *argv[] = {name, nullptr};
  QtUserInterface window(argc, argv);
  const UirFile file = Load();
  // Every callback the file names is registered before any panel is loaded; a name shared by
  // several controls, such as HandleLogicChannel, is simply registered again with the same
  // function.
  for (const auto &panel : file.panels) {
    for (const auto &control : panel.controls) {
      if (!control.callback.empty()) {
        RegisterCtrlCallback(control.callback, NoOp);
      }
    }
    if (!panel.callback.empty()) {
      RegisterPanelCallback(panel.callback, NoOpPanel);
    }
  }
  // Only the loop above registers names in this test, so a name from kOtherCallbacks counts as
  // registered only when some panel or control in the file binds it.
  for (const char *callback : kOtherCallbacks) {
    EXPECT_TRUE(IsCallbackRegistered(callback)) << callback << " is bound by no control";
  }
  // A user who may not write into the build tree (the tests run as an ordinary user too) gets the
  // pictures in the test's own folder.
  auto folder = std::filesystem::path(SK_BINARY_DIR) / "panels";
  // The error_code overload of create_directories reports failure without throwing; the access
  // check is needed too, because create_directories succeeds on a folder that already exists but
  // cannot be written to.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || access(folder.c_str(), W_OK) != 0) {
    // The fallback uses the throwing overload, so a working folder that cannot be written to
    // either ends the test with an exception.
    folder = std::filesystem::current_path() / "panels";
    std::filesystem::create_directories(folder);
  }
  for (const auto &panel : file.panels) {
    // LoadPanel returns a handle greater than 0 on success; on failure LastLoadError gives the
    // reason, and the ASSERT stops at the first panel that cannot be loaded.
    const int handle = LoadPanel(0, kUir, panel.number);
    ASSERT_GT(handle, 0) << LastLoadError();
    DisplayPanel(handle);
    // Gives the event loop a turn so that the show and layout events pending for the displayed
    // panel are handled before its picture is taken.
    QCoreApplication::processEvents();
    const auto picture = folder / ("panel" + std::to_string(panel.number) + ".png");
    EXPECT_TRUE(SavePanelImage(handle, picture.string())) << picture;
    // Each panel is discarded before the next one is loaded, so every picture shows one panel and
    // handles do not pile up.
    DiscardPanel(handle);
  }
}

} // namespace
} // namespace ui

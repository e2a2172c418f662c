/*
 * Keeps the main window, the parametrisation tab and the door-control tab in step with the shared
 * state: controller presence, the busy flag ctr_comm, and whether PC data is held (pcok), unsaved
 * (needtosave) or new (new_pc_data). The three HandleVisibility refreshes only read that state and
 * set controls, so they can run after any change. The model picture comes from the controller's
 * version text, and the bus type from the open port. The factory-default button sets ctr_comm,
 * refreshes so the controls dim, and then runs the reset on a detached thread. That thread clears
 * the busy flag and refreshes again.
 */
#include "shell/gui/main_window.h"

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ui/runtime/tab_dimming.h"
#include "platform/ui/runtime/ui.h"
#include "platform/ui/runtime/window_locks.h"
#include "platform/ui/wait_cursor.h"
#include "protocol/bus_api.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/file_names.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "shell/gui/main_window_layout.h"
#include "shell/gui/para_table.h"
#include "shell/gui/password_entry.h"
#include "shell/gui/window_hooks.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

using namespace main_layout;

// Main-window controls.
constexpr int kNoModelPicture = 8;

// A code to look for in the controller's version text, and the picture control that shows when it
// is found.
struct ModelPicture {
  const char *code;
  int control;
};
// Tested in this order; the first code found in the version text wins.
constexpr std::array<ModelPicture, 6> kModelPictures{
    {{"KA7", 14}, {"KB8", 29}, {"KCxW", 16}, {"KE5", 12}, {"KF6", 28}, {"KD9M", 30}}};

void Show(int panel, int control, bool visible) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_VISIBLE, visible ? 1 : 0);
}
void Dim(int panel, int control, bool dimmed) {
  ui::SetCtrlAttribute(panel, control, ui::ATTR_DIMMED, dimmed ? 1 : 0);
}

// A control back to the value the resource gives it.
void DefaultCtrl(int panel, int control) {
  // The value stays 0.0 when the control has no description or no "value" attribute, and strtod
  // also gives 0 for text it cannot read.
  double value = 0.0;
  if (const auto description = ui::ControlDescriptionOf(panel, control)) {
    if (const auto it = description->attributes.find("value"); it != description->attributes.end()) {
      value = std::strtod(it->second.c_str(), nullptr);
    }
  }
  ui::SetCtrlVal(panel, control, value);
}

// The door-control tab's operating controls, in the order they are dimmed. Every input lamp dims with
// the others (I14 to I16 too), and so does "All switches off" with the switches it moves.
constexpr int kDoorControls[] = {
    32, 33, 34, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 117, 111,
    110, 109, 108, 107, 116, 115, 114, 113, 112, 180, 178, 179, 84, 82, 81, 80, 79, 78, 77, 76, 75, 72, 74,
    71, 73, 70, 69, 68, 67, 66, 65, 64, 62, 63, 61, 60,
    // output lamps: set, then clear
    118, 105, 104, 103, 102, 101, 100, 99, 98, 97, 96, 95, 94, 83, 93, 92, 91, 90, 89, 88, 87, 86, 85, 106,
    59, 58, 57, 55, 54, 53, 52, 51, 50, 49, 48, 47, 45, 46, 44, 43, 42, 41, 40, 39, 36, 38, 3, 4, 5, 6};

// The bus information comes back with the controller: a port kept open over Disconnect and Connect
// reports no new connection, so the library is asked for the port's bus type.
void ShowBusTypeOfOpenPort(int main) {
  if (Main().subscribed == 0) {
    return;
  }
  // A bus type that has no name leaves the labels as they are.
  const auto name = BusTypeName(Bus().getBusType(GetComPort()));
  if (!name) {
    return;
  }
  std::string shown;
  // Like ShowNumber, the text is written only when it differs, so an unchanged type costs no
  // redraw.
  if (ui::GetCtrlVal(main, kBusType, shown) != ui::UI_OK || shown != *name) {
    ui::SetCtrlVal(main, kBusType, *name);
  }
  Show(main, kBusLabel, true);
  Show(main, kBusType, true);
}

void RunFactoryDefault() {
  {
    // The bus lock with the timer stopped is held only for the reset and its failure popup;
    // ctr_comm is cleared afterwards, whether the reset succeeded or not.
    const BusLockWithTimerStopped scope;
    if (SetFactoryDefault() == 0) {
      ui::MessagePopup(kWindowTitle, "Connection failed!");
    }
  }
  // This clears the busy flag that HandleFactoryDefault set, so the refresh below gives the
  // controls back.
  Main().ctr_comm = 0;
  HandleVisibilityADJ();
}

} // namespace

// The refreshes touch only window state and the parameter list; they take no bus lock, so a refresh
// on the window's thread never waits behind a poll.
void HandleVisibilityCTR() {
  const int main = Win().handle;
  const bool present = Main().ctr_present != 0;
  const bool busy = Main().ctr_comm != 0;
  if (present) {
    int shown = 0;
    for (const auto &picture : kModelPictures) {
      // Because of the shown == 0 test, one picture at most is shown. For example, a version text
      // containing both "KA7" and "KE5" shows control 14 only, and control 12 is hidden.
      const bool match = shown == 0 && std::strstr(Link().Data().info_version_ctr, picture.code) != nullptr;
      Show(main, picture.control, match);
      if (match) {
        shown = picture.control;
      }
    }
    Show(main, kNoModelPicture, shown == 0);
    Show(main, 27, true);
    Show(main, 26, true);
    Show(main, 35, false);
    ShowBusTypeOfOpenPort(main);
    ui::SetCtrlAttribute(main, kConnectButton, ui::ATTR_LABEL_TEXT, "Disconnect");
  } else {
    for (const auto &picture : kModelPictures) {
      Show(main, picture.control, false);
    }
    for (const int control : {kNoModelPicture, 27, 26, kBusType, kBusLabel, kSerialNumber, kDoorCycles}) {
      Show(main, control, false);
    }
    Show(main, 35, true);
    ui::SetCtrlAttribute(main, kConnectButton, ui::ATTR_LABEL_TEXT, "Connect");
    // With the controller gone, the serial-number and door-cycle fields go back to their resource
    // values, and the stored serial number goes back to 0.
    DefaultCtrl(main, kSerialNumber);
    Win().ulSerNumG = 0;
    DefaultCtrl(main, kDoorCycles);
  }
  // The version field is usable only while the controller is present and no exchange is running.
  Dim(main, kControllerVersion, !(present && !busy));
  Show(main, kPortRing, !present);
  for (const int control : {15, 13, 34, 21}) {
    // A password field that is being edited stays visible even when the controller is gone, so the
    // input is not hidden.
    Show(main, control, present || (control == kPasswordField && PasswordBeingEdited()));
  }
  if (!present) {
    // An empty version text makes the next presence poll read the version again, because
    // CtrVersionShown tests for emptiness.
    ui::ResetTextBox(main, kControllerVersion, "");
  }
}

void HandleVisibilityADJ() {
  const int main = Win().handle;
  const int tab = Win().adjustor_handleG;
  const bool held = Win().pcok != 0;
  const bool unsaved = Win().needtosave != 0;
  const bool busy = Main().ctr_comm != 0;
  const bool present = Main().ctr_present != 0;
  // Control 35 (unsaved data) and control 34 (the file name) exclude each other: with data held,
  // exactly one of them shows.
  Show(tab, 35, held && unsaved);
  for (const int control : {6, 5, 29, 8, 9, 11, 17, 28, 33, 18, 19}) {
    Dim(tab, control, !(held && !busy));
  }
  for (const int control : {36, 15, 13, 34, 21}) {
    Dim(main, control, busy);
  }
  ui::SetWaitCursor(busy ? 1 : 0);
  Show(tab, 7, busy);
  ui::SetCtrlVal(tab, 34, Files().defaultnamexml.Get());
  Show(tab, 34, held && !unsaved);
  // New PC data rebuilds the table from the parameter list while the table is dimmed. Both lists
  // are freed, but only appListG is refilled. new_pc_data is cleared at the end, so later
  // refreshes do not rebuild.
  if (held && Win().new_pc_data != 0) {
    Dim(tab, 6, true);
    ui::DeleteTableRows(tab, 6, 1, -1);
    FreeList(Lists().appListG);
    FreeList(Lists().poolListG);
    const int32_t count = GetCurrentParaCount();
    for (int32_t i = 0; i < count; ++i) {
      const ParaEntry entry = GetParaFromList(i);
      AppendNode(Lists().appListG, entry);
      InsertParameter2Table(tab, 6, -1, entry);
    }
    Dim(tab, 6, false);
    ui::SetCtrlVal(tab, 11, Files().editor);
    ui::SetCtrlVal(tab, 17, Files().serial);
    ui::SetCtrlVal(tab, 18, Files().date);
    ui::ResetTextBox(tab, 19, Files().info_version_pc);
    Win().new_pc_data = 0;
  }
  // Without held data the parameter list, the table and the header fields are emptied on every
  // refresh.
  if (!held) {
    ClearParaList();
    ui::DeleteTableRows(tab, 6, 1, -1);
    ui::ResetTextBox(tab, 19, "");
    for (const int control : {11, 17, 18}) {
      ui::SetCtrlVal(tab, control, "");
    }
  }
  Dim(tab, 4, !(present && !busy));
  Dim(tab, 31, !(present && !busy));
  Dim(tab, 2, !(present && held && !busy));
  Dim(tab, 32, !(present && held && !busy));
  for (const int control : {3, 30}) {
    Dim(tab, control, busy);
  }
  for (const int control : {5, 4, 2}) {
    Dim(main, control, busy);
  }
}

void HandleVisibilityDC() {
  const int door = Win().doorcontrol_handleG;
  // A display mode that starts with "SEG7" selects 1, and any other mode selects 0. The dispatched
  // value-changed event runs the control's own callback, as a user change would.
  ui::SetCtrlVal(door, 31, Settings().displaymode.Get().rfind("SEG7", 0) == 0 ? 1 : 0);
  ui::DispatchCtrlEvent(door, 31, ui::EVENT_VAL_CHANGED, 0, 0);
  const bool present = Main().ctr_present != 0;
  // Every door control is dimmed while no controller is present; the blankDC hook then clears what
  // the tab shows.
  for (const int control : kDoorControls) {
    Dim(door, control, !present);
  }
  if (!present) {
    CallHook(GetWindowHooks().blankDC);
  }
}

void AktivateAllTabs() {
  ui::UndimAllTabs(Win().handle, Win().tabCtrlG);
}

void AktivateOneTabs(int panel) {
  ui::DimTabsExcept(Win().handle, Win().tabCtrlG, panel);
}

int GetDllVersion(uint16_t version[4]) {
  // The library's file name carries its version (libKVB_VOV2.so.2.1.3).
  void *symbol = dlsym(RTLD_DEFAULT, "KVB_getDLLVersion");
  Dl_info info{};
  char resolved[PATH_MAX];
  unsigned major = 0, minor = 0, sub = 0;
  if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr &&
      realpath(info.dli_fname, resolved) != nullptr) {
    const char *name = std::strrchr(resolved, '/');
    name = name == nullptr ? resolved : name + 1;
    // All three numbers must parse. For "libKVB_VOV2.so.2.1.3" the result is {2, 1, 3, 0}, and a
    // name with only two numbers counts as failure.
    if (std::sscanf(name, "libKVB_VOV2.so.%u.%u.%u", &major, &minor, &sub) == 3) {
      version[0] = static_cast<uint16_t>(major);
      version[1] = static_cast<uint16_t>(minor);
      version[2] = static_cast<uint16_t>(sub);
      version[3] = 0;
      return 0;
    }
  }
  // On failure all four entries are set to 48 and the function returns 1.
  for (int i = 0; i < 4; ++i) {
    version[i] = 48;
  }
  return 1;
}

int HandleFactoryDefault(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  if (ui::ConfirmPopup(kWindowTitle, "Dou you really want to reset ALL parameter to factory default?") != 1) {
    return 0;
  }
  // The busy flag and the refresh come before the thread starts, so the controls are dimmed before
  // any reset frame goes out.
  Main().ctr_comm = 1;
  HandleVisibilityADJ();
  std::thread(RunFactoryDefault).detach(); // its own thread; nobody waits for it
  return 0;
}

int HandleInfoButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  static const char kAbout[] = "Service and parametrisation tool for door controllers\n\n";
  static const char kNotice[] = "Use at your own risk.";
  uint16_t version[4];
  char text[512];
  if (GetDllVersion(version) == 0) {
    // snprintf cuts the text at the 512-byte buffer; the failure branch shows no version numbers.
    std::snprintf(text, sizeof text, "%s\n%sVersion KVB-Bus.DLL: %i.%i.%i.%i\n%s\n", kWindowTitle, kAbout,
                  version[0], version[1], version[2], version[3], kNotice);
  } else {
    std::snprintf(text, sizeof text, "%s\n%sFehler KVB-Bus.DLL\n%s\n", kWindowTitle, kAbout, kNotice);
  }
  ui::ResetTextBox(Win().info_handleG, 2, text);
  ui::InstallPopup(Win().info_handleG);
  return 0;
}

void RegisterMainWindowCallbacks() {
  ui::RegisterCtrlCallback("HandleFactoryDefault", HandleFactoryDefault);
  ui::RegisterCtrlCallback("HandleInfoButton", HandleInfoButton);
}

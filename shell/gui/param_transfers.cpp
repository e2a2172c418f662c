/*
 * Turns the parametrisation tab's buttons and fields into transfers of the parameter set between
 * table, file and controller, and restores the display afterwards. Controller transfers are only
 * queued here: QueueTransfer sets ctr_comm, dims the other tabs and stores the request in
 * ctr_comm_was. ReadCtrToPc and WritePcToCtr do the bus work and end by sending a refresh code
 * through the sender given to SetRefreshSender. HandleDisplayRefreshAfterRead and
 * HandleDisplayRefreshAfterWrite then hide the progress bar, clear ctr_comm and un-dim all tabs.
 * Saving and writing first copy the application list into the para list.
 */
#include "shell/gui/param_transfers.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/runtime/ui.h"
#include "protocol/bus_event_callback.h"
#include "protocol/ctr_link.h"
#include "protocol/list_transfer.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "protocol/text_file_writer.h"
#include "protocol/text_report.h"
#include "shell/gui/main_window.h"
#include "shell/gui/para_table.h"
#include "state/main_state.h"
#include "state/window_state.h"

namespace {

constexpr int kEditorField = 11;
constexpr int kSerialField = 17;
constexpr int kDateField = 18;

std::mutex gSenderMutex;
std::function<void(uint32_t, uint32_t)> gRefreshSender;

// The sender is copied under the lock and called after the lock is released, so the lock is not
// held during the send. When no sender is set, the refresh is dropped.
void SendRefresh(uint32_t code, uint32_t parameter) {
  std::function<void(uint32_t, uint32_t)> send;
  {
    std::lock_guard lock(gSenderMutex);
    send = gRefreshSender;
  }
  if (send) {
    send(code, parameter);
  }
}

void ShowMessage(const std::string &text) {
  // Without the GUI, the text goes to stderr instead of a popup.
  if (isGui() != 0) {
    ui::MessagePopup(kWindowTitle, text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
}

bool Confirmed(const std::string &text) {
  return ui::ConfirmPopup(kWindowTitle, text) == 1;
}

// Saving and writing take the set as the table shows it.
void CopyAppListToParaList() {
  ClearParaList();
  // The list's rule holds here too: a row with the number of the row before is left out, as a
  // file's read leaves it out.
  for (const ParaNode &node : Lists().appListG) {
    (void)AppendParaToList(node.entry);
  }
}

void QueueTransfer(int32_t request) {
  // ctr_comm is set before the visibility refresh, so that refresh already sees it at 1.
  // ctr_comm_was then holds the queued request.
  Main().ctr_comm = 1;
  AktivateOneTabs(Win().adjustor_handleG);
  HandleVisibilityADJ();
  Main().ctr_comm_was = request;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // "%Y-%m-%d" gives 10 characters plus the terminator, which fits the 16-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The held set as it was before a read, put back when the read is stopped or fails.
struct HeldSet {
  std::vector<ParaEntry> entries;
  char version[sizeof RunFiles::info_version_pc] = {};

  // Copies each entry by index, together with the PC-side version bytes, so Restore can rebuild
  // both.
  static HeldSet Take() {
    HeldSet set;
    const int32_t count = GetCurrentParaCount();
    set.entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      set.entries.push_back(GetParaFromList(i));
    }
    std::memcpy(set.version, Files().info_version_pc, sizeof set.version);
    return set;
  }
  void Restore() const {
    ClearParaList();
    for (const ParaEntry &entry : entries) {
      (void)AppendParaToList(entry); // what the list held before, it takes back whole
    }
    std::memcpy(Files().info_version_pc, version, sizeof version);
  }
};

template <size_t N> int CopyHeaderField(int panel, int control, char (&field)[N]) {
  std::string text;
  ui::GetCtrlVal(panel, control, text);
  SetHeaderText(field, text.c_str());
  // needtosave and the visibility refresh change only on the first edit; later edits just store
  // the text.
  if (Win().needtosave != 1) {
    Win().needtosave = 1;
    HandleVisibilityADJ();
  }
  return 0;
}

} // namespace

int HandleCtrToPCButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // A read replaces the set, so unsaved data needs confirmation; declining queues nothing.
  if (Win().needtosave == 1 &&
      !Confirmed("You have unsaved data!\n\nDo you want to overwrite this data without saving the old data "
                 "first?")) {
    return 0;
  }
  QueueTransfer(CTR_COMM_READ_LIST);
  return 0;
}

int HandlePCToCtrButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT || Lists().appListG.empty()) {
    return 0;
  }
  // The para list is rebuilt from the table before the version check. If the PC and controller
  // version strings differ, the write waits for confirmation.
  CopyAppListToParaList();
  if (std::strcmp(Files().info_version_pc, Link().Data().info_version_ctr) != 0 &&
      !Confirmed("Software-versions don't match!\n\nProfile- and function values may have changed,\nso "
                 "unexpected behavior could be the result!\n\nDo you really want to write this set of "
                 "parameters?")) {
    return 0;
  }
  QueueTransfer(CTR_COMM_WRITE_LIST);
  return 0;
}

int HandleDiskToPCButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  if (Win().needtosave == 1 &&
      !Confirmed(
          "You have unsaved data!\n\nDo you want to load new data without saving the old data first?")) {
    return 0;
  }
  const int32_t result = ReadXML();
  // A result of 2 leaves flags and display untouched; any other result clears needtosave. Only a 0
  // with at least one parameter sets pcok and new_pc_data. Otherwise pcok is cleared, with a
  // refresh only when pcok was 1.
  if (result == 2) {
    return 0;
  }
  Win().needtosave = 0;
  if (result == 0 && GetCurrentParaCount() > 0) {
    Win().pcok = 1;
    Win().new_pc_data = 1;
    HandleVisibilityADJ();
  } else if (Win().pcok == 1) {
    Win().pcok = 0;
    HandleVisibilityADJ();
  }
  return 0;
}

int HandlePCToDiskButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT || Lists().appListG.empty()) {
    return 0;
  }
  CopyAppListToParaList();
  const int32_t result = WriteXML();
  // A result of 0 marks the set saved and 2 returns silently. Any other result shows its number
  // followed by WriteFailureLine's text.
  if (result == 0) {
    Win().needtosave = 0;
    HandleVisibilityADJ();
  } else if (result != 2) {
    char text[64];
    std::snprintf(text, sizeof text, "File save failed!\n Error Nummer: %d\n", static_cast<int>(result));
    ShowMessage(text + WriteFailureLine());
  }
  return 0;
}

int HandleReportButton(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT) {
    (void)WriteTXTLog(); // it shows its own failure
  }
  return 0;
}

int HandlePrintButton(int, int, int event, void *, int, int) {
  if (event == ui::EVENT_COMMIT && Confirmed("Print data to standard-printer?")) {
    (void)PrintParameterlist(); // it shows its own failure
  }
  return 0;
}

int HandleEditorField(int panel, int, int event, void *, int, int) {
  return event == ui::EVENT_COMMIT ? CopyHeaderField(panel, kEditorField, Files().editor) : 0;
}

int HandleSerialField(int panel, int, int event, void *, int, int) {
  return event == ui::EVENT_COMMIT ? CopyHeaderField(panel, kSerialField, Files().serial) : 0;
}

int HandleDateField(int panel, int, int event, void *, int, int) {
  return event == ui::EVENT_COMMIT ? CopyHeaderField(panel, kDateField, Files().date) : 0;
}

int HandleTable(int panel, int control, int event, void *, int row, int) {
  if (event == ui::EVENT_COMMIT) {
    TakeCellEdit(panel, control, row, Lists().appListG);
  }
  return 0;
}

void ReadCtrToPc() {
  int32_t stopped = 0;
  InitProgressBar(1);
  // The held set is taken before the read, which replaces the list.
  const HeldSet held = HeldSet::Take();
  const int32_t ok = ReadKelmController(&stopped);
  if (ok == 0) {
    ShowMessage("An error occured while reading parameters from controller!");
    SetCtrPresent(0);
  }
  // A failed read counts as a stopped one: both put the held set back. The refresh's parameter is
  // then 1, and it is 0 when the read's set stands.
  const bool keepHeld = ok == 0 || stopped == 1;
  if (keepHeld) {
    held.Restore();
  }
  SendRefresh(REFRESH_AFTER_READ, keepHeld ? 1 : 0);
}

void WritePcToCtr() {
  InitProgressBar(0);
  // A failed write shows a message and calls SetCtrPresent(0). The refresh is sent either way.
  if (WriteKelmController() == 0) {
    ShowMessage("An error occured while writing parameters to controller!");
    SetCtrPresent(0);
  }
  SendRefresh(REFRESH_AFTER_WRITE, 0);
}

void HandleDisplayRefreshAfterRead(int32_t stopped) {
  HideProgressBar();
  // A stopped or failed read leaves the held set with its header as it was.
  if (stopped != 1) {
    // A completed read clears editor and serial, sets the date to today, and sets needtosave, pcok
    // and new_pc_data to 1.
    SetHeaderText(Files().editor, "");
    SetHeaderText(Files().serial, "");
    SetHeaderText(Files().date, Today().c_str());
    Win().needtosave = 1;
    Win().pcok = 1;
    Win().new_pc_data = 1;
  }
  // ctr_comm returns to 0 before the visibility refresh and the un-dimming.
  Main().ctr_comm = 0;
  HandleVisibilityADJ();
  AktivateAllTabs();
}

void HandleDisplayRefreshAfterWrite() {
  HideProgressBar();
  Main().ctr_comm = 0;
  HandleVisibilityADJ();
  AktivateAllTabs();
}

void RegisterParamTransferCallbacks() {
  ui::RegisterCtrlCallback("HandleCtrToPCButton", HandleCtrToPCButton);
  ui::RegisterCtrlCallback("HandlePCToCtrButton", HandlePCToCtrButton);
  ui::RegisterCtrlCallback("HandleDiskToPCButton", HandleDiskToPCButton);
  ui::RegisterCtrlCallback("HandlePCToDiskButton", HandlePCToDiskButton);
  ui::RegisterCtrlCallback("HandleReportButton", HandleReportButton);
  ui::RegisterCtrlCallback("HandlePrintButton", HandlePrintButton);
  ui::RegisterCtrlCallback("HandleEditorField", HandleEditorField);
  ui::RegisterCtrlCallback("HandleSerialField", HandleSerialField);
  ui::RegisterCtrlCallback("HandleDateField", HandleDateField);
  ui::RegisterCtrlCallback("HandleTable", HandleTable);
}

void SetRefreshSender(std::function<void(uint32_t, uint32_t)> send) {
  // Uses the same lock as SendRefresh's copy. An empty function stops further refreshes.
  std::lock_guard lock(gSenderMutex);
  gRefreshSender = std::move(send);
}

/*
 * Runs the time-switch tab's buttons. Read and Write only check their preconditions and call
 * QueueTransfer, which takes the controller channel and records the request. ReadTimeTable and
 * WriteTimeTable later carry out that request, and each ends in EndTransfer, which frees the
 * channel and undims the tabs. Load, Save, Reset and the activation switch act at once. The TsTab
 * flags g_prgListOk, g_needtosave, g_new_pc_data and g_needtowrite carry the data's state between
 * these handlers and HandleVisibilityTS, which dims controls from them.
 */
#include "timeswitch/gui/ts_actions.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/runtime/tab_dimming.h"
#include "platform/ui/runtime/ui.h"
#include "protocol/ctr_link.h"
#include "protocol/file_names.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/run_files.h"
#include "protocol/text_file_writer.h"
#include "state/main_state.h"
#include "state/window_state.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/program_store.h"
#include "timeswitch/core/ts_transfer.h"
#include "timeswitch/gui/program_table.h"
#include "timeswitch/gui/store_copy.h"
#include "timeswitch/gui/ts_tab_state.h"
#include "timeswitch/gui/ts_visibility.h"

namespace {

constexpr const char *kReadUnsaved =
    "You have unsaved data!\n\nDo you want to overwrite this data without saving the old data first?";
constexpr const char *kVersionMismatch = "Software-versions don't match!\n\nDo you want to continue?";
constexpr const char *kLoadUnsaved =
    "You have unsaved data!\n\nDo you want to load new data without saving the old data first?";
constexpr const char *kResetUnsaved =
    "You have unsaved data!\n\nDo you want to reset table data without saving?";
constexpr const char *kCheckPassword = "Please, check the password level!";
constexpr const char *kReadFailed = "An error occured while reading from controller!";
constexpr const char *kWriteFailed = "An error occured while writing to controller!";
constexpr const char *kNoPrograms = "Parameter file don't contain any timeswitch programs.";
constexpr const char *kVersionLabel = "PC Software Version: ";
// The WriteXML result that is neither success (0) nor an error to report, so HandleSaveButton
// shows nothing for it.
constexpr int32_t kFileSaveCancelled = 2;
// Stored as the loaded-program count after a save; any nonzero count lets HandleVisibilityTS
// refresh the shown file name.
constexpr uint8_t kProgramsAfterSave = 49;
constexpr const char *kChannelDefault = "1";
constexpr const char *kActivationDefault = "0";

// True only when the popup returns 1; any other answer counts as no.
bool Confirm(const char *question) {
  return ui::ConfirmPopup(kWindowTitle, question) == 1;
}

void Message(const std::string &text) {
  ui::MessagePopup(kWindowTitle, text);
}

void ShowDataVersion() {
  ui::SetCtrlVal(Win().timeswitch_handleG, TS_VERSION_TEXT,
                 std::string(kVersionLabel) + Files().info_version_pc);
}

// Reserves the controller channel, dims the other tabs and queues the transfer for the timer.
void QueueTransfer(CtrCommRequest request) {
  // The channel is marked busy before the refresh, so the refresh dims Read, Write, Load and the
  // editing controls while the request waits.
  SetCtrComm(1);
  HandleVisibilityTS();
  ui::DimTabsExcept(Win().handle, Win().tabCtrlG, Win().timeswitch_handleG);
  SetCtrCommWas(request);
}

// Releases what QueueTransfer reserved: every end of a queued transfer.
void EndTransfer() {
  // The channel is freed before the refresh, so HandleVisibilityTS undims what busy had dimmed.
  HideProgressBarTS();
  SetCtrComm(0);
  ui::UndimAllTabs(Win().handle, Win().tabCtrlG);
  HandleVisibilityTS();
}

} // namespace

int HandleReadButton(int, int, int event, void *, int, int) {
  // Nothing is queued without a controller or while another transfer holds the channel.
  if (event != ui::EVENT_COMMIT || isCtrPresent() == 0 || isCtrComm() != 0) {
    return 0;
  }
  // Unsaved or locally changed data asks first; declining leaves everything as it was.
  if ((TsTab().g_needtosave != 0 || TsTab().g_new_pc_data != 0) && !Confirm(kReadUnsaved)) {
    return 0;
  }
  QueueTransfer(CTR_COMM_READ_TIME_TABLE);
  return 0;
}

int HandleWriteButton(int, int, int event, void *, int, int) {
  // Write also needs a program list on the tab.
  if (event != ui::EVENT_COMMIT || isCtrPresent() == 0 || isCtrComm() != 0 || TsTab().g_prgListOk == 0) {
    return 0;
  }
  // Differing version strings of PC files and controller go on only after confirmation; equal
  // strings skip the question.
  if (std::strcmp(Files().info_version_pc, Link().Data().info_version_ctr) != 0 &&
      !Confirm(kVersionMismatch)) {
    return 0;
  }
  QueueTransfer(CTR_COMM_WRITE_TIME_TABLE);
  return 0;
}

void ReadTimeTable() {
  InitProgressBarTS(1);
  // A snapshot of the store, so a failed or stopped read can put the tab's former data back.
  const StoreCopy before;
  int32_t error = 0;
  int32_t stopped = 0;
  // A result of 0 is failure: error 3 shows the password message, any other error the generic one,
  // and the controller is then marked absent.
  if (ReadProgrammFromCtr(&error, &stopped) == 0) {
    before.Restore();
    Message(error == 3 ? kCheckPassword : kReadFailed);
    SetCtrPresent(0);
  } else if (stopped != 0) {
    // The table still shows the programs held before; the channels and activation must match them.
    before.Restore();
  } else {
    // On success the rows, parameters, table and calendar are rebuilt; the data count as unsaved
    // but equal to the controller's.
    CreatePrgTableRows();
    SetParaFromPrgList(false);
    FillPrgTableTS();
    UpdateCalendarTS();
    TsTab().g_prgListOk = 1;
    TsTab().g_needtosave = 1;
    TsTab().g_new_pc_data = 0;
    SetHeaderText(Files().info_version_pc, Link().Data().info_version_ctr);
    ShowDataVersion();
  }
  EndTransfer();
}

void WriteTimeTable() {
  InitProgressBarTS(0);
  SetPrgListFromPara();
  // Set before the attempt and cleared only on success, so a failed write leaves it at 1.
  TsTab().g_needtowrite = 1;
  int32_t error = 0;
  if (WriteProgrammToCtr(&error) == 1) {
    TsTab().g_needtowrite = 0;
    UpdateCalendarTS();
  } else {
    // Any nonzero error shows the password message, where the read checks for 3 only.
    Message(error != 0 ? kCheckPassword : kWriteFailed);
    SetCtrPresent(0);
  }
  EndTransfer();
}

int HandleLoadButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  // Declining still refreshes the controls.
  if (TsTab().g_needtosave != 0 && !Confirm(kLoadUnsaved)) {
    HandleVisibilityTS();
    return 0;
  }
  // Zeroed so that afterwards it tells whether ReadXML found any programs.
  Ts().ubAmountProgLoadedG = 0;
  const StoreCopy before;
  // A nonzero result returns at once, without restoring the snapshot or refreshing the controls.
  if (ReadXML() != 0) {
    return 0;
  }
  if (Ts().ubAmountProgLoadedG == 0) {
    // The file's channels and activation are not taken either: the tab keeps what it shows.
    before.Restore();
    Message(kNoPrograms);
  } else {
    CreatePrgTableRows();
    FillPrgTableTS();
    UpdateCalendarTS();
    // A loaded file counts as saved but as differing from the controller.
    TsTab().g_needtosave = 0;
    TsTab().g_new_pc_data = 1;
    TsTab().g_prgListOk = 1;
    ShowDataVersion();
    SetShownProgramFile(Files().defaultnamexml.Get());
  }
  HandleVisibilityTS();
  return 0;
}

int HandleSaveButton(int, int, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT || TsTab().g_prgListOk == 0) {
    return 0;
  }
  // 0 is success and kFileSaveCancelled stays silent; any other value, e.g. 5, shows "Error
  // Nummer: 5" followed by WriteFailureLine's text.
  const int32_t result = WriteXML();
  if (result == 0) {
    TsTab().g_needtosave = 0;
    Ts().ubAmountProgLoadedG = kProgramsAfterSave;
    SetShownProgramFile(Files().defaultnamexml.Get());
    HandleVisibilityTS(); // the unsaved mark goes and the name shows at once
  } else if (result != kFileSaveCancelled) {
    // snprintf cuts the text to the buffer's 64 bytes rather than writing past it.
    char text[64];
    std::snprintf(text, sizeof text, "File save failed!\n Error Nummer: %d\n", static_cast<int>(result));
    Message(text + WriteFailureLine());
  }
  return 0;
}

int HandleResetButton(int, int, int event, void *, int, int) {
  // Reset asks every time, even with nothing unsaved.
  if (event != ui::EVENT_COMMIT || !Confirm(kResetUnsaved)) {
    return 0;
  }
  SetParaFromPrgList(true);
  // After a reset the data count as unsaved, not written and equal to their source.
  TsTab().g_new_pc_data = 0;
  TsTab().g_needtosave = 1;
  TsTab().g_needtowrite = 0;
  // Each of the LOGIC_CHANNEL_COUNT channel entries, numbered from TS_LOGIC_CHANNEL_A, gets
  // kChannelDefault.
  for (int32_t i = 0; i < LOGIC_CHANNEL_COUNT; ++i) {
    SetParaLogicChannel(MakeParaEntry(TS_LOGIC_CHANNEL_A + i, kChannelDefault));
  }
  SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, kActivationDefault));
  // Filled after the entries are set, so the controls show what a write would send.
  FillPrgTableTS();
  UpdateCalendarTS();
  return 0;
}

int CB_ActivateSwitchPrograms(int panel, int control, int event, void *, int, int) {
  if (event != ui::EVENT_COMMIT) {
    return 0;
  }
  int on = 0;
  // The switch's value is stored as decimal text, e.g. 1 as "1", and marks the tab as differing
  // from its source; g_needtosave is left alone.
  ui::GetCtrlVal(panel, control, on);
  SetParaTimeSwitchActivation(MakeParaEntry(TS_ACTIVATION, std::to_string(on)));
  TsTab().g_new_pc_data = 1;
  return 0;
}

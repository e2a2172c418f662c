#include "shell/core/batch_job.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kvb_vov2.h"
#include "platform/events/message_loop.h"
#include "platform/ports/named_port.h"
#include "platform/ports/tty_path.h"
#include "protocol/bus_api.h"
#include "protocol/ctr_events.h"
#include "protocol/ctr_link.h"
#include "protocol/ctr_requests.h"
#include "protocol/link_clock.h"
#include "protocol/list_transfer.h"
#include "protocol/miss_run.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/reply_dispatcher.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/send_slot.h"
#include "protocol/settings_file.h"
#include "shell/core/batch_date_time.h"
#include "shell/core/batch_output.h"
#include "shell/core/batch_steps.h"
#include "shell/core/batch_texts.h"
#include "shell/core/exit_codes.h"
#include "shell/core/port_connect.h"
#include "shell/core/program_run.h"
#include "shell/core/startup.h"
#include "state/main_state.h"
#include "timeswitch/core/ts_transfer.h"

namespace {

std::atomic<int32_t> gBatchPortId{-1};

void Pause(int32_t milliseconds) {
  ProtocolClock().SleepMs(milliseconds);
}

std::vector<uint8_t> NumberBytes(int32_t number) {
  return {static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>((number >> 8) & 0xFF)};
}

// The library's id of the port the command line named. The command line has the library list no ports
// (that would walk every tty): a name the library does not know is looked up alone and its device named
// to the library, which gives a device path an id of its own.
int32_t LookUpPort(const std::string &name, std::string &device) {
  device = name.starts_with('/') ? name : std::string();
  int32_t id = Bus().getInterfaceIdByName(name.c_str());
  if (id < 0 && device.empty()) {
    if (const auto path = sk::ports::DeviceOfPortName(name)) {
      device = *path;
      id = Bus().getInterfaceIdByName(device.c_str());
    }
  }
  return id;
}

int32_t ConnectPort() {
  const std::string name = BatchPortName();
  std::string device;
  const int32_t id = LookUpPort(name, device);
  if (id < 0) {
    BatchError("The port dosen't exist!\n");
    // Linux addition: why a device path cannot be a port.
    if (const auto refusal = device.empty() ? std::nullopt : sk::ports::TtyPathRefusal(device)) {
      BatchError(device + ": " + *refusal + "\n");
    }
    return EXIT_PORT_OPEN_FAILED;
  }
  SetComPort(id);
  gBatchPortId = id;
  if (ConnectPortToLoop(id) < 0) {
    // The library refused the port outright: no connection can come, so nothing is waited for.
    const int32_t error = TakeLastConnectError();
    BatchError(PortOpenFailureText(error, error != 0 ? device : std::string()) + "\n");
    return EXIT_PORT_OPEN_FAILED;
  }
  for (int32_t pauses = 1;; ++pauses) {
    Pause(kConnectWaitPauseMs);
    if (Main().subscribed.load() == 1) {
      break;
    }
    if (pauses >= kConnectWaitPauses) {
      BatchError("Could not open port!\n");
      return EXIT_PORT_OPEN_FAILED;
    }
  }
  BatchProgress("\nconnected !\n");
  SetEventTimeout(Settings().slParaTimeoutG);
  return EXIT_OK;
}

int32_t ShowControllerInfo() {
  BatchProgress("\nReading software version from controller!\n");
  if (GetSwVersion() == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchData(std::string("Software version: ") + Link().Data().info_version_ctr);
  BatchProgress("\nDone!\n");
  return EXIT_OK;
}

int32_t FactoryDefault() {
  BatchProgress("\nReading passwordlevel from controller!\n");
  if (GetParaLevel() == 0) {
    BatchError(kBatchFailed);
    return EXIT_WRONG_PASSWORD;
  }
  BatchProgress("Passwordlevel: ");
  BatchProgress(Link().Data().paralevel);
  BatchProgress("\nDone\nSending command to controller to set parameters to default values!\n");
  if (SetFactoryDefault() == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Done\n");
  return EXIT_OK;
}

int32_t WriteOneParameter(const std::string &text) {
  const ParaText para = ParseWriteParaText(text);
  if (para.exitCode != 0) {
    BatchError(kBatchFailed);
    return para.exitCode;
  }
  // A temporary entry receives the write result, so that no entry of the list changes. Only a full
  // list (or one ending in number 0) refuses it: its last entry then takes the result, and the job
  // ends with this write.
  (void)AppendParaToList(ParaEntry{});
  Link().Data().SetWriteIndex(GetCurrentParaCount() - 1);
  std::vector<uint8_t> data = NumberBytes(para.number);
  data.insert(data.end(), para.value.begin(), para.value.end());
  // A write-result reply without its byte tells nothing: it is no result, never a good one.
  if (!BusyRetryExchange(CtrCommand::WritePara, data, EV_ACK) ||
      !BusyRetryExchange(CtrCommand::GetWriteResult, {}, EV_WRITE_RESULT) || !GetLastWriteResult()) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  const int32_t result = GetParaFromList(Link().Data().GetWriteIndex()).status;
  BatchError(result == WR_OK ? "Done!\n" : kBatchFailed);
  return result;
}

int32_t ReadOneParameter(const std::string &text) {
  const ParaText para = ParseReadParaText(text);
  if (para.exitCode != 0) {
    BatchError(kBatchFailed);
    return para.exitCode;
  }
  // A read whose reply was lost may have moved the controller's read position on: the jump goes
  // out again before the read is repeated.
  MissRun lost(LOST_REPLY_LIMIT);
  for (;;) {
    if (!BusyRetryExchange(CtrCommand::JumpToPara, NumberBytes(para.number), EV_ACK)) {
      BatchError(kBatchFailed);
      return EXIT_TRANSFER_ERROR;
    }
    const Exchanged read = ExchangeOnce(CtrCommand::ReadNextPara, {}, EV_PARA);
    if (read == Exchanged::Done) {
      break;
    }
    if (read == Exchanged::Failed || !lost.Another()) {
      DropParkedFrame();
      BatchError(kBatchFailed);
      return EXIT_TRANSFER_ERROR;
    }
  }
  // The answer is the reply itself, not whatever entry the list ends with.
  const ParaEntry reply = GetLastParaReply().entry;
  if (reply.id == PARA_LIST_END) {
    BatchData(reply.value);
    return EXIT_WRONG_PASSWORD;
  }
  if (reply.id == para.number && reply.status == PARA_STATUS_TOO_LONG) {
    // Its value came empty: printed, it would pass for the controller's.
    BatchError(ValueTooLongText(reply.id));
  }
  if (reply.id != para.number || reply.status != 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchData(reply.value);
  return EXIT_OK;
}

int32_t WriteDateTime(int32_t offsetHours) {
  const DateTimeTexts texts = ShiftDateTime(PcDateTime(), offsetHours);
  const int32_t result = WriteControllerDateTime(texts.date, texts.time);
  if (result != 0) {
    BatchError(kBatchFailed);
    return result;
  }
  BatchProgress("Done!\n");
  return EXIT_OK;
}

int32_t ReadDateTime() {
  BatchProgress("\nReading date and time from controller!\n");
  if (GetDateTime() == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchData(std::string("Date: ") + Link().Data().ctr_date + "\n");
  BatchData(std::string("Time: ") + Link().Data().ctr_time + "\n");
  BatchProgress("\nDone!\n");
  return EXIT_OK;
}

// Runs an exchange step that has a progress text before it and "Done!\n" after it.
int32_t SimpleExchange(const char *progress, uint8_t command, const std::vector<uint8_t> &data) {
  BatchProgress(progress);
  if (!BusyRetryExchange(command, data, EV_ACK)) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Done!\n");
  return EXIT_OK;
}

int32_t SetControllerPassword(const std::string &password) {
  BatchProgress("\nSetting password in controller!\n");
  if (SetPassword(password) == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Done!\n");
  return EXIT_OK;
}

} // namespace

Exchanged ExchangeOnce(uint8_t command, const std::vector<uint8_t> &data, int32_t expected) {
  for (int32_t sends = 1;; ++sends) {
    SendFrame(command, static_cast<uint8_t>(data.size()), data.empty() ? nullptr : data.data());
    const WaitResult answer = WaitForReply();
    if (answer.end == WaitEnd::ReplyLost) {
      return Exchanged::Lost;
    }
    if (answer.end != WaitEnd::Answer) {
      // A time-out or a refused send: the request may still be parked and must not go out later.
      DropParkedFrame();
      return Exchanged::Failed;
    }
    if (answer.event == EV_BUSY && sends < kBusyRetrySends) {
      BatchProgress("\nController busy repeat comand!\n");
      Pause(100);
      continue;
    }
    return answer.event == expected ? Exchanged::Done : Exchanged::Failed;
  }
}

bool BusyRetryExchange(uint8_t command, const std::vector<uint8_t> &data, int32_t expected) {
  MissRun lost(LOST_REPLY_LIMIT);
  for (;;) {
    const Exchanged exchanged = ExchangeOnce(command, data, expected);
    if (exchanged != Exchanged::Lost) {
      return exchanged == Exchanged::Done;
    }
    if (!lost.Another()) {
      DropParkedFrame();
      return false;
    }
  }
}

int32_t ReadControllerVersion(const char *failedText) {
  if (GetSwVersion() == 0) {
    BatchError(failedText);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Software version: ");
  BatchProgress(Link().Data().info_version_ctr);
  BatchProgress("\nDone!\n");
  return EXIT_OK;
}

void CopyHeaderFields(const CommandLine &c) {
  if (c.l_editor) {
    SetHeaderText(Files().editor, c.l_editor->c_str());
  }
  if (c.l_serial) {
    SetHeaderText(Files().serial, c.l_serial->c_str());
  }
  if (c.l_date) {
    SetHeaderText(Files().date, c.l_date->c_str());
  }
}

int32_t BatchPortId() {
  return gBatchPortId.load();
}

int32_t RunBatchJob(const CommandLine &c) {
  BatchProgress("\n");
  BatchProgress(kProgramTitle);
  BatchProgress("\n");
  BatchProgress("=================");
  BatchProgress("\n");

  // A job that only reads a file (--fileinfo) opens no port (Linux addition: the port may be absent).
  const bool needsController = c.l_jumptopara != 0 || c.l_password || c.l_ctrlinfo != 0 || c.l_op != 0 ||
                               c.l_writectrl || c.l_writepara || c.l_readctrl || c.l_readpara ||
                               c.l_writetime != 0 || c.l_readdatetime != 0 || c.l_jumpfrompara != 0;
  if (!needsController) {
    return c.l_fileinfo ? ShowFileInfo(*c.l_fileinfo) : EXIT_OK;
  }
  if (const int32_t code = ConnectPort(); code != EXIT_OK) {
    return code;
  }
  // The accumulating actions: each one given runs, the first failure ends the job.
  if (c.l_jumptopara != 0) {
    if (const int32_t code =
            SimpleExchange("\nSetting controller in parametrisation mode !\n", CtrCommand::EnterPara, {});
        code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_password) {
    if (const int32_t code = SetControllerPassword(*c.l_password); code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_ctrlinfo != 0) {
    if (const int32_t code = ShowControllerInfo(); code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_op != 0) {
    if (const int32_t code = FactoryDefault(); code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_fileinfo) {
    if (const int32_t code = ShowFileInfo(*c.l_fileinfo); code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_writectrl) {
    if (const auto code = WriteListFromFile(c)) {
      return *code;
    }
  }
  // At most one of these; the job ends with it.
  if (c.l_writepara) {
    return WriteOneParameter(*c.l_writepara);
  }
  if (c.l_readctrl) {
    return ReadListToFile(c);
  }
  if (c.l_readpara) {
    return ReadOneParameter(*c.l_readpara);
  }
  if (c.l_writetime != 0) {
    return WriteDateTime(c.l_timezone);
  }
  if (c.l_readdatetime != 0) {
    if (const int32_t code = ReadDateTime(); code != EXIT_OK) {
      return code;
    }
  }
  if (c.l_jumpfrompara != 0) {
    if (const int32_t code = SimpleExchange("\nSetting controller to leave parametrisation mode !\n",
                                            CtrCommand::LeavePara, {});
        code != EXIT_OK) {
      return code;
    }
  }
  Bus().disconnect(GetComPort());
  Main().subscribed = 0;
  gBatchPortId = -1;
  return EXIT_OK;
}

void batchrun(const CommandLine &commandLine) {
  Program().batchreturn = RunBatchJob(commandLine);
  if (sk::events::MessageLoop *loop = sk::events::CurrentLoop()) {
    // In command-line mode there is no window to close: the deferred call only ends the loop.
    loop->PostDeferredCall([loop] { loop->Quit(0); });
  }
}

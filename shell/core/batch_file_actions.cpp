/*
 * Carries out the command line's file steps: showing a parameter file's header, writing a file's
 * list to the controller, and reading the controller's list into a file. Each step prints its
 * progress, stops at the first failure and returns that failure's exit code. The steps pass data
 * through the shared Files() record: ReadXMLInfo or ReadXML fills it, CopyHeaderFields overwrites
 * its header texts from the command line, and the report or XML writer then reads it.
 */
#include <string>

#include "protocol/ctr_link.h"
#include "protocol/list_transfer.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/run_files.h"
#include "protocol/text_report.h"
#include "shell/core/batch_output.h"
#include "shell/core/batch_steps.h"
#include "shell/core/exit_codes.h"

int32_t ShowFileInfo(const std::string &file) {
  BatchProgress("\nReading infos from file:\n");
  // The header is shown whatever the file's parameters: a file without any is still a valid one.
  if (ReadXMLInfo(file) != 0 || Files().info_version_pc[0] == 0) {
    BatchError("Error reading file!!\n");
    return EXIT_XML_INVALID;
  }
  BatchData(std::string("File software version: ") + Files().info_version_pc + "\n");
  if (Files().editor[0] != 0) {
    BatchData(std::string("File editor: ") + Files().editor + "\n");
  }
  if (Files().serial[0] != 0) {
    BatchData(std::string("File serial: ") + Files().serial + "\n");
  }
  if (Files().date[0] != 0) {
    BatchData(std::string("File date: ") + Files().date + "\n");
  }
  return EXIT_OK;
}

// Writes the file's list; nullopt when the job goes on with the next actions.
std::optional<int32_t> WriteListFromFile(const CommandLine &c) {
  BatchProgress("\nReading parameters from file!\n");
  if (ReadXML(*c.l_writectrl) != 0) {
    BatchError("Error reading file!\n");
    return EXIT_XML_INVALID;
  }
  BatchProgress("Done!\n");
  BatchProgress("Reading software version from controller!\n");
  if (const int32_t code = ReadControllerVersion(kBatchFailed); code != EXIT_OK) {
    return code;
  }
  // An exact string comparison against the version that ReadXML stored. A mismatch stops the step
  // before any parameter goes to the controller.
  if (std::string(Files().info_version_pc) != Link().Data().info_version_ctr) {
    BatchError("Software-versions don't match!\nProfile- and functionvalues may have changed,\n"
               "so unexpected behavior could be the result!\n");
    return EXIT_VERSION_MISMATCH;
  }
  BatchProgress("Writing parameters to controller!\n");
  // A zero from the transfer means it failed.
  if (WriteKelmController() == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Done!\n");
  // nullopt lets RunBatchJob go on. Any value, EXIT_OK included, ends the job there, so a written
  // log ends it.
  if (!c.l_logfile) {
    return std::nullopt;
  }
  // The command line's editor, serial and date replace the file's before the report is built.
  CopyHeaderFields(c);
  BatchProgress("Writing logfile!\n");
  if (WriteTXTLog(*c.l_logfile) != 0) {
    BatchError("Error writing logfile!\n");
    return EXIT_LOG_WRITE_ERROR;
  }
  BatchProgress("Done!\n");
  return EXIT_OK;
}

int32_t ReadListToFile(const CommandLine &c) {
  BatchProgress("\nReading software version from controller!\n");
  if (const int32_t code = ReadControllerVersion("Failed!"); code != EXIT_OK) {
    return code;
  }
  BatchProgress("Reading parameters from controller!\n");
  int32_t stopped = 0;
  if (ReadKelmController(&stopped) == 0) {
    BatchError(kBatchFailed);
    return EXIT_TRANSFER_ERROR;
  }
  BatchProgress("Done!\n");
  // Copied after the transfer and before WriteXML, so the written file carries the command line's
  // header texts.
  CopyHeaderFields(c);
  BatchProgress("Writing data to file!\n");
  if (WriteXML(*c.l_readctrl) != 0) {
    BatchProgress("Error writing file!\n");
    return EXIT_XML_WRITE_ERROR;
  }
  BatchProgress("Done!\n");
  return EXIT_OK;
}

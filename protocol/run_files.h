#pragma once
// The files of a run: the names that the file dialogs remember between uses (and Config.xml between
// runs), and the header of the parameter set that the window, the command line, the parameter files and
// the report share. The full names and the header are used only by the user-interface thread or by the
// command-line job, never by both; the settings of Config.xml are also read by the timer's refresh of the
// tabs, hence guarded.
#include <memory>
#include <string>
#include <string_view>

#include "platform/run/run_object.h"
#include "state/shared_text_setting.h"

inline constexpr std::string_view kDefaultNameXml = "*.xml";
inline constexpr std::string_view kDefaultNameTxt = "*.txt";

class RunFiles : public RunObject<RunFiles> {
public:
  RunFiles() = default;
  explicit RunFiles(IdleTag tag) : RunObject(tag) {}

  SharedTextSetting directory; // the one folder of all file dialogs, no trailing separator
  std::string filenamexml;     // full name of the current parameter or program file
  SharedTextSetting defaultnamexml{kDefaultNameXml}; // offered parameter-file name
  std::string filenametxt;                           // full name of the last report file
  SharedTextSetting defaultnametxt{kDefaultNameTxt}; // offered report-file name

  char info_version_pc[100] = {}; // software version of the loaded data
  char editor[52] = {};           // at most 51 characters and the terminator
  char serial[52] = {};
  char date[12] = {}; // at most 11 characters and the terminator
};
RUN_OBJECT_DECLARE(RunFiles);

// The current run's files.
inline RunFiles &Files() {
  return RunFiles::Current();
}

// Fresh files for a caller that cannot name the type (the test main makes them for each test).
[[nodiscard]] std::shared_ptr<RunFiles> OpenRunFiles();

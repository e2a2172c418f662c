#pragma once
// The names that the file dialogs remember between uses, and Config.xml between runs. The full names
// are used only by the user-interface thread or by the command-line job, never by both; the settings
// of Config.xml are also read by the timer's refresh of the tabs, hence guarded.
#include <string>
#include <string_view>

#include "state/shared_text_setting.h"

extern SharedTextSetting directory;      // the one folder of all file dialogs, without a trailing separator
extern std::string filenamexml;          // full name of the current parameter or program file
extern SharedTextSetting defaultnamexml; // offered parameter-file name, "*.xml" at start
extern std::string filenametxt;          // full name of the last report file
extern SharedTextSetting defaultnametxt; // offered report-file name, "*.txt" at start

inline constexpr std::string_view kDefaultNameXml = "*.xml";
inline constexpr std::string_view kDefaultNameTxt = "*.txt";

// Splits a chosen full name into the remembered folder and default name.
void RememberFileName(const std::string &fullName, SharedTextSetting &defaultName);

// The start values (start of a run; tests).
void ResetFileNames();

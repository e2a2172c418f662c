#pragma once
// The names that the file dialogs remember between uses, and Config.xml between runs. Used only by the
// user-interface thread or by the command-line job, never by both.
#include <string>
#include <string_view>

extern std::string directory;      // the one folder of all file dialogs, without a trailing separator
extern std::string filenamexml;    // full name of the current parameter or program file
extern std::string defaultnamexml; // offered parameter-file name, "*.xml" at start
extern std::string filenametxt;    // full name of the last report file
extern std::string defaultnametxt; // offered report-file name, "*.txt" at start

inline constexpr std::string_view kDefaultNameXml = "*.xml";
inline constexpr std::string_view kDefaultNameTxt = "*.txt";

// Splits a chosen full name into the remembered folder and default name.
void RememberFileName(const std::string &fullName, std::string &defaultName);

// The start values (start of a run; tests).
void ResetFileNames();

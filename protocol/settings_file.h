#pragma once
// Config.xml: the program's settings between runs. Read once at start-up (also on the command line)
// from the working directory, else from the user's folder ($XDG_CONFIG_HOME/servicekit); written when
// the window quits, back where it was read or into the user's folder, never over another program's file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "protocol/run_settings.h"

inline constexpr const char *kConfigFileName = "Config.xml";
// Longest text that a setting holds; longer texts in the file are cut.
inline constexpr std::size_t kSettingTextMax = 259;

// 0 when the file was read and its settings applied; 1 when there is none that loads as our settings
// (every setting then stays). Clears the parameter list either way.
[[nodiscard]] int32_t ReadConfig();
// 0 written; 1 when the file cannot be created, written or closed, or the file there is not our
// settings file (the old file then stays).
[[nodiscard]] int32_t WriteConfig();
// Where WriteConfig writes: where ReadConfig found the settings, else the user's folder.
std::filesystem::path ConfigWritePath();

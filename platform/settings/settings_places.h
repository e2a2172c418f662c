#pragma once
// Where the settings files and traces live on Linux: a file in the current directory wins (as the
// program has always done), otherwise the user's folder under $XDG_CONFIG_HOME, and for the port list
// also the machine's /etc/servicekit. Traces go to the current directory when it can be written, else to
// the user's state folder.
#include <filesystem>
#include <string_view>
#include <vector>

namespace sk::settings {

inline constexpr const char *kSystemFolder = "/etc/servicekit";

// $XDG_CONFIG_HOME/servicekit (default ~/.config/servicekit); empty when no home is known.
std::filesystem::path UserConfigFolder();
// $XDG_STATE_HOME/servicekit (default ~/.local/state/servicekit); empty when no home is known.
std::filesystem::path UserStateFolder();

// The places a settings file is looked for, in order: the current directory (the bare name), the
// user's folder and, with systemWide, /etc/servicekit.
std::vector<std::filesystem::path> SettingsPlaces(std::string_view name, bool systemWide);
// The first place where something of that name exists (it is not opened: a FIFO or a folder there
// still wins and is then refused by its reader); empty when there is none.
std::filesystem::path FindSettingsFile(std::string_view name, bool systemWide);

// The folder for the day's trace file: the current directory when it can be written, else the user's
// state folder (made when missing); empty when neither can be had.
std::filesystem::path TraceFolder();

} // namespace sk::settings

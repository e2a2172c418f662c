#pragma once
// Offers the simulated line as a port: its line NAME=PATH in section [PORTS] of a KVB_PORTS.ini, and
// takes it back when the line goes away. Other lines of the file stay as they are.
#include <filesystem>
#include <string>

namespace sim {

// Adds or replaces the entry (an entry with the same name or the same device path gives way).
// Written through a temporary file and a rename; returns an empty text or the reason of a failure.
std::string OfferPort(const std::filesystem::path &iniFile, const std::string &name, const std::string &path);

// Removes the entry only while it still names this path (another simulator may have taken the name).
std::string WithdrawPort(const std::filesystem::path &iniFile, const std::string &name,
                         const std::string &path);

} // namespace sim

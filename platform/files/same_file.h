#pragma once
// Whether two paths lead to the same file: a device path and a link to it (/dev/serial/by-id/...).
// std::filesystem::equivalent refuses to compare two device files, so ports need their own test.
#include <string>

namespace sk::files {

// True when both exist and, links followed, are one file (same device and inode).
bool SameFile(const std::string &a, const std::string &b);

} // namespace sk::files

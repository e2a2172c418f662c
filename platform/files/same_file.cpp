/*
 * Compares two paths by device and inode after following links; if either path cannot be stat'ed
 * the answer is false.
 */
#include "platform/files/same_file.h"

#include <sys/stat.h>

namespace sk::files {

bool SameFile(const std::string &a, const std::string &b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
    return false;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace sk::files

/*
 * Splits at the last '/': "dir/sub/x.par" remembers "x.par" and the folder "dir/sub"; a name
 * without a slash clears the folder.
 */
#include "protocol/file_names.h"

void RememberFileName(const std::string &fullName, SharedTextSetting &defaultName) {
  const auto slash = fullName.rfind('/');
  if (slash == std::string::npos) {
    defaultName = fullName;
    Files().directory.Clear();
  } else {
    defaultName = fullName.substr(slash + 1);
    Files().directory = fullName.substr(0, slash);
  }
}

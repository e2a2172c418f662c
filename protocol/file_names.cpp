#include "protocol/file_names.h"

SharedTextSetting directory;
std::string filenamexml;
SharedTextSetting defaultnamexml(kDefaultNameXml);
std::string filenametxt;
SharedTextSetting defaultnametxt(kDefaultNameTxt);

void RememberFileName(const std::string &fullName, SharedTextSetting &defaultName) {
  const auto slash = fullName.rfind('/');
  if (slash == std::string::npos) {
    defaultName = fullName;
    directory.Clear();
  } else {
    defaultName = fullName.substr(slash + 1);
    directory = fullName.substr(0, slash);
  }
}

void ResetFileNames() {
  directory.Clear();
  filenamexml.clear();
  defaultnamexml = std::string(kDefaultNameXml);
  filenametxt.clear();
  defaultnametxt = std::string(kDefaultNameTxt);
}

#include "protocol/file_names.h"

std::string directory;
std::string filenamexml;
std::string defaultnamexml(kDefaultNameXml);
std::string filenametxt;
std::string defaultnametxt(kDefaultNameTxt);

void RememberFileName(const std::string &fullName, std::string &defaultName) {
  const auto slash = fullName.rfind('/');
  if (slash == std::string::npos) {
    defaultName = fullName;
    directory.clear();
  } else {
    defaultName = fullName.substr(slash + 1);
    directory = fullName.substr(0, slash);
  }
}

void ResetFileNames() {
  directory.clear();
  filenamexml.clear();
  defaultnamexml = kDefaultNameXml;
  filenametxt.clear();
  defaultnametxt = kDefaultNameTxt;
}

#pragma once
// The program's text files (settings, parameter and program files, report): each "\n" goes out as the
// system's line end CR LF, a file replaces its target only when complete (ReplacingFile), and the
// name "-" stands for standard output, which stays open.
#include <string>
#include <string_view>

#include "protocol/replacing_file.h"

// Each line end of the text as CR LF.
std::string WithSystemLineEnds(std::string_view text);

class TextFileWriter {
public:
  // 0, or the negative system error number.
  int Open(const std::string &name);
  int Write(std::string_view text);
  // Writes whatever waits and puts the file in place.
  int Close();
  void Discard() { file_.Discard(); }

private:
  bool toStdout_ = false;
  ReplacingFile file_;
};

// The whole text to the named target in one go: 0; 1 when the target cannot be created; otherwise the
// negative error of the failing write or close. The old file stays on any failure.
int WriteTextFile(const std::string &name, std::string_view bytes);

#pragma once
// The header of the parameter set in the program (RunFiles): shared by the window, the command line, the
// parameter files and the report.
#include "protocol/run_files.h"

// Sets a header field from a text, cut to the field's size.
template <unsigned long N> void SetHeaderText(char (&field)[N], const char *text) {
  unsigned long i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < N; ++i) {
    field[i] = text[i];
  }
  field[i] = 0;
}

#pragma once
// The header of the parameter set in the program: shared by the window, the command line, the
// parameter files and the report.
extern char info_version_pc[100]; // software version of the loaded data
extern char editor[52];           // at most 51 characters and the terminator
extern char serial[52];
extern char date[12]; // at most 11 characters and the terminator

// Sets a header field from a text, cut to the field's size.
template <unsigned long N> void SetHeaderText(char (&field)[N], const char *text) {
  unsigned long i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < N; ++i) {
    field[i] = text[i];
  }
  field[i] = 0;
}

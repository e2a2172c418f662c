#pragma once
// The time-switch program file: the four logic channels, the 50 programs of ten fields and the
// activation as 505 parameter elements, written from and read into the program store and Para.
#include <cstdint>

#include "platform/xml/xml_document.h"
#include "protocol/para_files.h"

// Writes the program file ("\n" line ends): the header with the controller's version and the date, the
// channels, every field of Para under its store entry's number, the activation. 0, or the negative
// result of the first failing write (nothing is written after it).
[[nodiscard]] int32_t writePrgListXML(const TextWrite &write);

// Reads the parameter elements below the root into the store and Para, and the root's version into the
// header; what the file does not name keeps its value. A program's fields follow its 0xC10 element in
// field order; ubAmountProgLoadedG (ts_data.h) counts the programs the file began. 0; 1 when the
// version or a value that the reading takes holds a character Latin-1 cannot hold: the user is told
// which, and nothing changes.
[[nodiscard]] int32_t ReadPrgFromXML(const sk::xml::Node &root);

// Makes WriteXML and ReadXML use the program file while the time-switch mode is on.
void RegisterProgramFileForm();

#pragma once
// The time-switch program file: the four logic channels, the 50 programs of ten fields and the
// activation as 505 parameter elements, written from and read into the program store and Para.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

// Writes one piece of the file; 0 or a negative result when the write failed.
using XmlWrite = std::function<int(std::string_view)>;

// The number of programs that the last program file read began; 0 when it began none.
extern uint8_t ubAmountProgLoadedG;

// Writes the program file: the header with the controller's version and the date, the channels, every
// field of Para under its store entry's number, the activation. 0, or the negative result of the first
// failing write (nothing is written after it).
int32_t writePrgListXML(const XmlWrite &write, const std::string &controllerVersion, const std::string &date);

// Reads the parameter elements below the root into the store and Para; what the file does not name keeps
// its value. A program's fields follow its 0xC10 element in field order. Returns the root's version.
std::string ReadPrgFromXML(const sk::xml::Node &root);

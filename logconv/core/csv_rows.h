#pragma once
// The rows of the temporary conversion file: nine fields, each followed by a comma, one row a line.
// A field that holds a comma, a double quote or a line break is quoted (quotes doubled), so every
// text stays one cell however it reads.
#include <array>
#include <istream>
#include <string>

#include "logconv/core/event_sheet.h"

namespace sk::logconv {

void AppendCsvRow(std::string &out, const EventRow &row);
// The next row; false at the end of the input. Fields beyond the ninth are dropped, missing ones empty.
[[nodiscard]] bool ReadCsvRow(std::istream &in, EventRow &row);

} // namespace sk::logconv

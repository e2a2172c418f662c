#pragma once
// The manual of the command line, a page in the style of a Unix manual page.
#include <cstdint>
#include <string>

// The whole page (1) or only the two invocation forms of the synopsis (any other value). Every line is
// filled with blanks to 79 characters (77 when it holds a double quote) and ends with a line feed.
std::string ManualText(int32_t wholePage);

#pragma once
// The two ways the settings and list files are read leniently: blanks around a name or value, and names
// in any case. ASCII only, so the locale the window sets cannot change what a file means.
#include <string_view>

namespace sk::text {

// Without the blanks (space, tab, CR, LF, vertical tab, form feed) at either end.
std::string_view Trim(std::string_view text);

// The same letters, upper and lower case alike.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace sk::text

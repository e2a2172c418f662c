/*
 * Converts a Value to an integer, a double or text by testing the int64_t and double alternatives
 * first and treating anything else as the string alternative.
 */
#include "platform/ui/runtime/ui_types.h"

#include <cstdio>
#include <cstdlib>

namespace ui {

int64_t ValueAsInt(const Value &value) {
  if (const auto *i = std::get_if<int64_t>(&value)) {
    return *i;
  }
  if (const auto *d = std::get_if<double>(&value)) {
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(*d);
  }
  // Reads leading decimal digits only, so "12abc" gives 12 and text with no leading number gives
  // 0.
  return std::strtoll(std::get<std::string>(value).c_str(), nullptr, 10);
}

double ValueAsDouble(const Value &value) {
  if (const auto *i = std::get_if<int64_t>(&value)) {
    return static_cast<double>(*i);
  }
  if (const auto *d = std::get_if<double>(&value)) {
    return *d;
  }
  return std::strtod(std::get<std::string>(value).c_str(), nullptr);
}

std::string ValueAsText(const Value &value) {
  if (const auto *i = std::get_if<int64_t>(&value)) {
    return std::to_string(*i);
  }
  if (const auto *d = std::get_if<double>(&value)) {
    char text[64];
    // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", *d);
    return text;
  }
  return std::get<std::string>(value);
}

} // namespace ui

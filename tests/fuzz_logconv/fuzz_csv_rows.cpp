// Writes rows of arbitrary fields to the conversion file's form and reads them back: every field must
// come back as it was, and the reading must stop after the last row.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "logconv/core/csv_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  // Field lengths come from the bytes themselves, so that a field may hold any byte.
  sk::logconv::EventRow rows[2];
  std::size_t at = 0;
  for (auto &row : rows) {
    for (auto &field : row) {
      if (at >= bytes.size()) {
        break;
      }
      const std::size_t length = static_cast<unsigned char>(bytes[at++]) % 32;
      field = bytes.substr(at, length);
      at += field.size();
    }
  }
  std::string text;
  for (const auto &row : rows) {
    sk::logconv::AppendCsvRow(text, row);
  }
  std::istringstream in(text);
  for (const auto &row : rows) {
    sk::logconv::EventRow back;
    if (!sk::logconv::ReadCsvRow(in, back) || back != row) {
      __builtin_trap(); // a row reads back otherwise
    }
  }
  sk::logconv::EventRow after;
  if (sk::logconv::ReadCsvRow(in, after)) {
    __builtin_trap(); // a row that was never written
  }
  return 0;
}

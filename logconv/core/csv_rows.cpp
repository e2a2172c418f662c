#include "logconv/core/csv_rows.h"

namespace sk::logconv {

void AppendCsvRow(std::string &out, const EventRow &row) {
  for (const std::string &field : row) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      out += field;
    } else {
      out += '"';
      for (const char c : field) {
        if (c == '"') {
          out += '"';
        }
        out += c;
      }
      out += '"';
    }
    out += ',';
  }
  out += '\n';
}

bool ReadCsvRow(std::istream &in, EventRow &row) {
  for (auto &field : row) {
    field.clear();
  }
  std::size_t column = 0;
  bool quoted = false;
  bool any = false;
  std::string extra; // fields past the ninth
  auto *field = &row[0];
  for (int next = in.get(); next != std::char_traits<char>::eof(); next = in.get()) {
    any = true;
    const char c = static_cast<char>(next);
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') {
          in.get();
          *field += '"';
        } else {
          quoted = false;
        }
      } else {
        *field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      ++column;
      field = column < row.size() ? &row[column] : &extra;
      field->clear();
    } else if (c == '\n') {
      return true;
    } else if (c != '\r') {
      *field += c;
    }
  }
  return any;
}

} // namespace sk::logconv

/*
 * Writes and reads the rows of the temporary conversion file. AppendCsvRow puts a comma after each
 * field and quotes any field that holds a comma, a quote or a line break. ReadCsvRow splits that
 * text back into the nine fields and keeps quoted text as it stands.
 */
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
    // The last field also gets a comma, so ReadCsvRow sees a tenth, empty field and puts it in its
    // scratch string.
    out += ',';
  }
  out += '\n';
}

bool ReadCsvRow(std::istream &in, EventRow &row) {
  for (auto &field : row) {
    field.clear();
  }
  // Straight from the stream's buffer: a row has some hundred characters, and each through the
  // stream's own get() costs a sentry.
  std::streambuf *const buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  constexpr auto kEnd = std::char_traits<char>::eof();
  std::size_t column = 0;
  bool quoted = false;
  bool any = false;
  std::string extra; // fields past the ninth
  auto *field = &row[0];
  for (int next = buffer->sbumpc(); next != kEnd; next = buffer->sbumpc()) {
    any = true;
    const char c = static_cast<char>(next);
    if (quoted) {
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote, so `a""b` reads as a"b; a single
        // quote ends the quoting.
        if (buffer->sgetc() == '"') {
          buffer->sbumpc();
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
  // A last row without a line break still counts and returns true with eofbit; when nothing was
  // read the result is false with failbit too.
  in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
  return any;
}

} // namespace sk::logconv

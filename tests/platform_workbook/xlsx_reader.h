#pragma once
// Reads a written .xlsx back for assertions: cells, their resolved styles and the sheet settings.
// The file is a zip of XML parts; `unzip -p` extracts them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sk::test {

struct XlsxStyle {
  bool bold = false;
  std::string fontColor; // "FFRRGGBB" or empty
  std::string fillPattern;
  std::string fillColor;                // "FFRRGGBB" or empty
  std::string top, bottom, left, right; // "thin", "thick" or empty
  std::string numberFormat;             // empty for General
};

struct XlsxCell {
  std::string text; // the shown text for strings (UTF-8, escapes resolved), the stored value for numbers
  bool isNumber = false;
  int styleIndex = 0;
};

class XlsxSheet {
public:
  // Loads the first worksheet; false (with `error`) when the file is not a readable workbook. Cells
  // of rows past `keepRows` are counted in LastRow but not kept (large sheets load faster).
  bool Load(const std::string &path, std::uint32_t keepRows = UINT32_MAX);
  const std::string &Error() const { return error_; }

  const XlsxCell *Cell(const std::string &ref) const;
  std::string Text(const std::string &ref) const; // empty for a missing cell
  XlsxStyle Style(const std::string &ref) const;  // default style for a missing cell
  std::size_t CellCount() const { return cells_.size(); }
  std::uint32_t LastRow() const { return lastRow_; }

  std::string autoFilter;             // ref of the autoFilter element, e.g. "A8:I9"
  std::string frozenAt;               // topLeftCell of a frozen pane, e.g. "A9"
  std::string paneState;              // "frozen" when frozen
  std::map<int, double> columnWidths; // by column number (1 = A)

private:
  std::map<std::string, XlsxCell> cells_;
  std::map<int, XlsxStyle> styles_;
  std::uint32_t lastRow_ = 0;
  std::string error_;
};

// The bytes of one member of a zip file; nullopt when it cannot be extracted.
std::optional<std::string> ReadZipMember(const std::string &zipPath, const std::string &member);

} // namespace sk::test

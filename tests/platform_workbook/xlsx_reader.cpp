/*
 * Extracts sheet1.xml, styles.xml and the optional sharedStrings.xml from an .xlsx by running
 * `unzip -p`, parses them with pugixml and turns them into lookup maps for test assertions. Load
 * must run first. It builds the shared-string list, resolves each cellXfs entry into an XlsxStyle
 * keyed by its position, walks the rows into cells keyed by references such as "B3", and then
 * copies the autoFilter, pane and column-width settings. Cell, Text and Style only read those
 * maps.
 */
#include "tests/platform_workbook/xlsx_reader.h"

#include <pugixml.hpp>

#include <chrono>
#include <utility>
#include <vector>

#include "tests/platform_workbook/cell_text.h"
#include "tests/support/child_process.h"

namespace sk::test {
namespace {

// Takes the digits after the column letters as the row, so "AB12" gives 12; a reference with no
// digits, an empty one included, gives 0.
std::uint32_t RowNumber(const std::string &ref) {
  const auto digits = ref.find_first_of("0123456789");
  return digits == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(ref.substr(digits)));
}

// Text of an inline or shared-string run, concatenating rich-text runs.
std::string StringItemText(const pugi::xml_node &item) {
  // The ".//t" search collects every t descendant, so a plain <si><t> and each <r><t> run of rich
  // text are joined in document order before passing through ShownCellText.
  std::string text;
  for (const auto &node : item.select_nodes(".//t")) {
    text += node.node().text().get();
  }
  return ShownCellText(text);
}

} // namespace

// Runs unzip with a two-minute limit and treats any nonzero exit code as absence, so both a
// missing member and a file that is no zip yield nullopt; unzip's stdout is the member's bytes.
std::optional<std::string> ReadZipMember(const std::string &zipPath, const std::string &member) {
  ProcessResult unzip = RunProcess({"unzip", "-p", zipPath, member}, std::chrono::minutes(2));
  if (unzip.exitCode != 0) {
    return std::nullopt;
  }
  return std::move(unzip.out);
}

bool XlsxSheet::Load(const std::string &path, std::uint32_t keepRows) {
  const auto sheetXml = ReadZipMember(path, "xl/worksheets/sheet1.xml");
  const auto stylesXml = ReadZipMember(path, "xl/styles.xml");
  if (!sheetXml || !stylesXml) {
    error_ = "not a workbook: " + path;
    return false;
  }
  std::vector<std::string> shared;
  // The shared-string part is optional: a workbook using only inline strings has none. If it fails
  // to parse, the table stays empty and every "s" cell reads as empty text instead of failing the
  // load.
  if (const auto sharedXml = ReadZipMember(path, "xl/sharedStrings.xml")) {
    pugi::xml_document doc;
    if (doc.load_buffer(sharedXml->data(), sharedXml->size())) {
      for (const auto &si : doc.child("sst").children("si")) {
        shared.push_back(StringItemText(si));
      }
    }
  }

  pugi::xml_document styles;
  if (!styles.load_buffer(stylesXml->data(), stylesXml->size())) {
    error_ = "bad styles.xml";
    return false;
  }
  const auto sheetStyle = styles.child("styleSheet");
  // Only custom numFmt entries are listed here, so an xf using a built-in id such as 0 finds
  // nothing and keeps an empty numberFormat.
  std::map<int, std::string> numberFormats;
  for (const auto &fmt : sheetStyle.child("numFmts").children("numFmt")) {
    numberFormats[fmt.attribute("numFmtId").as_int()] = fmt.attribute("formatCode").value();
  }
  // Copied into vectors so each xf can index them by fontId, fillId and borderId, which count
  // positions from zero.
  std::vector<pugi::xml_node> fonts, fills, borders;
  for (const auto &n : sheetStyle.child("fonts").children("font")) {
    fonts.push_back(n);
  }
  for (const auto &n : sheetStyle.child("fills").children("fill")) {
    fills.push_back(n);
  }
  for (const auto &n : sheetStyle.child("borders").children("border")) {
    borders.push_back(n);
  }
  // The style index is the xf's position among the cellXfs children, matching a cell's s
  // attribute: the third xf becomes style 2.
  int index = 0;
  for (const auto &xf : sheetStyle.child("cellXfs").children("xf")) {
    XlsxStyle style;
    const auto fontId = xf.attribute("fontId").as_uint();
    // An id past the end of its list leaves that part of the style at its defaults instead of
    // reading out of range.
    if (fontId < fonts.size()) {
      // The presence of a <b> child alone marks bold; its val attribute is not read.
      style.bold = static_cast<bool>(fonts[fontId].child("b"));
      style.fontColor = fonts[fontId].child("color").attribute("rgb").value();
    }
    const auto fillId = xf.attribute("fillId").as_uint();
    if (fillId < fills.size()) {
      const auto pattern = fills[fillId].child("patternFill");
      style.fillPattern = pattern.attribute("patternType").value();
      style.fillColor = pattern.child("fgColor").attribute("rgb").value();
    }
    const auto borderId = xf.attribute("borderId").as_uint();
    if (borderId < borders.size()) {
      style.left = borders[borderId].child("left").attribute("style").value();
      style.right = borders[borderId].child("right").attribute("style").value();
      style.top = borders[borderId].child("top").attribute("style").value();
      style.bottom = borders[borderId].child("bottom").attribute("style").value();
    }
    const int numFmtId = xf.attribute("numFmtId").as_int();
    if (const auto found = numberFormats.find(numFmtId); found != numberFormats.end()) {
      style.numberFormat = found->second;
    }
    styles_[index++] = style;
  }

  pugi::xml_document sheet;
  if (!sheet.load_buffer(sheetXml->data(), sheetXml->size())) {
    error_ = "bad sheet1.xml";
    return false;
  }
  const auto worksheet = sheet.child("worksheet");
  for (const auto &row : worksheet.child("sheetData").children("row")) {
    // Every row raises lastRow_, even skipped ones, so LastRow reports the sheet's extent while
    // keepRows bounds only what is stored.
    const std::uint32_t number = row.attribute("r").as_uint();
    lastRow_ = std::max(lastRow_, number);
    if (number > keepRows) {
      continue;
    }
    for (const auto &c : row.children("c")) {
      XlsxCell cell;
      const std::string ref = c.attribute("r").value();
      const std::string type = c.attribute("t").value();
      // A cell without an s attribute gets index 0 from as_int, the first xf.
      cell.styleIndex = c.attribute("s").as_int();
      if (type == "inlineStr") {
        cell.text = StringItemText(c.child("is"));
      } else if (type == "s") {
        // For shared strings, v holds an index into the table; an index past its end, e.g. 7 with
        // five entries, gives empty text.
        const auto at = static_cast<std::size_t>(c.child("v").text().as_uint());
        cell.text = at < shared.size() ? shared[at] : std::string();
      } else if (type == "str") {
        cell.text = c.child("v").text().get();
      } else {
        // Any other or absent type keeps v's raw stored text and counts as a number whenever a v
        // child exists, so a styled cell without v stays an empty non-number.
        cell.text = c.child("v").text().get();
        cell.isNumber = c.child("v") ? true : false;
      }
      // The reference can also raise lastRow_, which covers rows whose r attribute is missing and
      // therefore read as 0.
      lastRow_ = std::max(lastRow_, RowNumber(ref));
      // A repeated reference overwrites the earlier cell.
      cells_[ref] = cell;
    }
  }
  autoFilter = worksheet.child("autoFilter").attribute("ref").value();
  // Only the first sheetView's pane is read; without one, frozenAt and paneState stay empty.
  const auto pane = worksheet.child("sheetViews").child("sheetView").child("pane");
  frozenAt = pane.attribute("topLeftCell").value();
  paneState = pane.attribute("state").value();
  for (const auto &col : worksheet.child("cols").children("col")) {
    // Each col element spans min to max inclusively, so min=2 max=4 width=12 sets columns 2, 3 and
    // 4 to 12; a later overlapping col overwrites them.
    for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c) {
      columnWidths[c] = col.attribute("width").as_double();
    }
  }
  return true;
}

const XlsxCell *XlsxSheet::Cell(const std::string &ref) const {
  const auto found = cells_.find(ref);
  return found == cells_.end() ? nullptr : &found->second;
}

std::string XlsxSheet::Text(const std::string &ref) const {
  const auto *cell = Cell(ref);
  return cell == nullptr ? std::string() : cell->text;
}

XlsxStyle XlsxSheet::Style(const std::string &ref) const {
  const auto *cell = Cell(ref);
  // A missing cell falls back to style index 0, and an index with no loaded xf falls back to a
  // default-constructed XlsxStyle.
  const int index = cell == nullptr ? 0 : cell->styleIndex;
  const auto found = styles_.find(index);
  return found == styles_.end() ? XlsxStyle{} : found->second;
}

} // namespace sk::test

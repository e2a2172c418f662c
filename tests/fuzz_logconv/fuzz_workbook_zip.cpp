// Writes a workbook of cells made from arbitrary bytes, then lets unzip list it and inflate and check
// every member, and reads each cell's text back from the sheet as unzip gives it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>
#include <unistd.h>

#include "platform/text/utf8.h"
#include "platform/workbook/workbook.h"
#include "tests/fuzz_logconv/scratch_folder.h"
#include "tests/platform_workbook/cell_text.h"

namespace {

// What a command prints, and whether it succeeded.
bool Run(const std::string &command, std::string &out) {
  out.clear();
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return false;
  }
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  return ::pclose(pipe) == 0;
}

const std::string &Folder() {
  static const std::string folder = sk::test::MakeScratchFolder("fuzz-workbook");
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Cells separated by a 0xFF byte, rows by a 0xFE byte; a cell of digits only is a number.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (data[i] == 0xFE && rows.size() < 200) {
      rows.emplace_back(1);
    } else if (data[i] == 0xFF && rows.back().size() < 30) {
      rows.back().emplace_back();
    } else {
      rows.back().back() += c;
    }
  }
  const std::string path = Folder() + "/book.xlsx";
  sk::workbook::WorkbookError error;
  auto book = sk::workbook::Workbook::Create(path, error);
  if (!book) {
    std::abort();
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string &text = rows[r][c];
      const bool digits =
          !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
      const auto row = static_cast<std::uint32_t>(r + 1);
      const auto column = static_cast<std::uint16_t>(c + 1);
      const bool written =
          digits ? book->WriteNumber(row, column, std::stod(text)) : book->WriteText(row, column, text);
      if (!written) {
        __builtin_trap(); // a cell in order was refused
      }
    }
  }
  if (book->Close()) {
    __builtin_trap(); // the workbook could not be written
  }
  // One shell for the three, so that this large process is forked once.
  std::string out;
  const std::string quoted = "'" + path + "'";
  if (!Run("unzip -tqq " + quoted + " && unzip -Z1 " + quoted + " && echo '--' && unzip -p " + quoted +
               " xl/worksheets/sheet1.xml",
           out)) {
    __builtin_trap(); // unzip cannot list or inflate every member
  }
  const std::size_t split = out.find("\n--\n");
  if (split == std::string::npos ||
      (out.substr(0, split + 1).find("xl/worksheets/sheet1.xml\n") == std::string::npos)) {
    __builtin_trap(); // the sheet is not listed
  }
  out.erase(0, split + 4);
  pugi::xml_document sheet;
  if (!sheet.load_buffer(out.data(), out.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    __builtin_trap(); // the sheet is no well-formed XML
  }
  std::size_t row = 0;
  for (const auto &element : sheet.child("worksheet").child("sheetData").children("row")) {
    row = element.attribute("r").as_uint();
    for (const auto &cell : element.children("c")) {
      const std::string ref = cell.attribute("r").value();
      const std::size_t digitsAt = ref.find_first_of("0123456789");
      std::size_t column = 0;
      for (std::size_t i = 0; i < digitsAt; ++i) {
        column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
      }
      if (row == 0 || row > rows.size() || column == 0 || column > rows[row - 1].size()) {
        __builtin_trap(); // a cell that was never written
      }
      const std::string &written = rows[row - 1][column - 1];
      if (std::string(cell.attribute("t").value()) == "inlineStr") {
        const std::string shown = sk::test::ShownCellText(cell.child("is").child("t").text().get());
        if (written.size() <= sk::workbook::kMaxCellCharacters && shown != sk::text::AsUtf8(written)) {
          __builtin_trap(); // the cell reads back otherwise
        }
      }
    }
  }
  ::unlink(path.c_str());
  return 0;
}

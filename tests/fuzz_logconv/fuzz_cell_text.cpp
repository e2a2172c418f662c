// Feeds arbitrary bytes to the escaping of a cell's text: the element must be well-formed, and what a
// spreadsheet program shows for it must be the text itself (UTF-8 whole, other bytes as Latin-1).
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "platform/text/utf8.h"
#include "platform/workbook/workbook.h"
#include "tests/platform_workbook/cell_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::string element = "<t>";
  sk::workbook::AppendCellText(element, text);
  element += "</t>";
  pugi::xml_document document;
  if (!document.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                            pugi::encoding_utf8)) {
    __builtin_trap(); // the escaped text is no well-formed element
  }
  for (const char c : element) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n') {
      __builtin_trap(); // a character that XML cannot hold went through
    }
  }
  if (sk::text::AsUtf8(element) != element) {
    __builtin_trap(); // the cell's XML is not UTF-8
  }
  if (sk::test::ShownCellText(document.child("t").text().get()) != sk::text::AsUtf8(text)) {
    __builtin_trap(); // the cell would show something else
  }
  return 0;
}

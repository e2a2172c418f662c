// Any bytes as a parameter file: the list either takes the file's parameters or stays as it was, and
// the header fields stay terminated within their stores.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/xml/xml_document.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "state/main_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Main().gui = 0;
  Main().quiet = 1;
  ClearParaList();
  if (!AppendParaToList(MakeParaEntry(0x4242, "sentinel")))
    std::abort();
  sk::xml::Document doc;
  if (!doc.LoadBytes(std::string_view(reinterpret_cast<const char *>(data), size)))
    return 0;
  if (ReadParameterFromXML(doc.Root()) != 0) {
    if (GetCurrentParaCount() != 1 || GetParaFromList(0).id != 0x4242)
      std::abort();
    return 0;
  }
  (void)ReadInfoFromXML(doc.Root()); // a refused header stays as it was
  for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
    const ParaEntry entry = GetParaFromList(i);
    if (entry.id < 0 || entry.id > 0xFFFF || std::memchr(entry.value, 0, sizeof entry.value) == nullptr)
      std::abort();
  }
  if (std::memchr(Files().info_version_pc, 0, sizeof Files().info_version_pc) == nullptr ||
      std::memchr(Files().date, 0, sizeof Files().date) == nullptr)
    std::abort();
  return 0;
}

// Any bytes as a ".par" file under any key: descrambling is a bijection that keeps the length, and
// the descrambled text either gives the list its parameters or leaves it as it was, with the header's
// stores terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/xml/xml_document.h"
#include "protocol/file_scrambling.h"
#include "protocol/para_files.h"
#include "protocol/para_header.h"
#include "protocol/para_list.h"
#include "protocol/run_files.h"
#include "state/main_state.h"
#include "tests/fuzz_files/silent_file_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static SilentFileView view;
  Main().gui = 1;
  SetFileView(&view);
  const uint8_t key = data[0];
  const std::string raw(reinterpret_cast<const char *>(data + 1), size - 1);

  const std::string plain = DecodeBytes(key, raw);
  if (plain.size() != raw.size() || EncodeBytes(key, plain) != raw)
    std::abort();

  ClearParaList();
  if (!AppendParaToList(MakeParaEntry(0x4242, "sentinel")))
    std::abort();
  sk::xml::Document doc;
  if (!doc.LoadBytes(plain))
    return 0;
  if (ReadParameterFromXML(doc.Root()) != 0) {
    if (GetCurrentParaCount() != 1 || GetParaFromList(0).id != 0x4242)
      std::abort();
    return 0;
  }
  (void)ReadInfoFromXML(doc.Root()); // a refused header stays as it was
  for (int32_t i = 0; i < GetCurrentParaCount(); ++i) {
    const ParaEntry entry = GetParaFromList(i);
    if (std::memchr(entry.value, 0, sizeof entry.value) == nullptr)
      std::abort();
  }
  if (std::memchr(Files().info_version_pc, 0, sizeof Files().info_version_pc) == nullptr ||
      std::memchr(Files().editor, 0, sizeof Files().editor) == nullptr ||
      std::memchr(Files().serial, 0, sizeof Files().serial) == nullptr)
    std::abort();
  return 0;
}

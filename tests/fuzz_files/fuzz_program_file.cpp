// Any bytes as a time-switch program file, read into the program store: what is read stays within
// the 50 programs, and the store can always be written out again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/xml/xml_document.h"
#include "protocol/para_files.h"
#include "state/main_state.h"
#include "tests/fuzz_files/silent_file_view.h"
#include "timeswitch/core/program_file.h"
#include "timeswitch/core/ts_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static SilentFileView view;
  Main().gui = 1;
  SetFileView(&view);
  sk::xml::Document doc;
  if (!doc.LoadBytes(std::string_view(reinterpret_cast<const char *>(data), size)))
    return 0;
  Ts().ubAmountProgLoadedG = 0;
  // A refused file changes nothing: no program is counted as loaded.
  if (ReadPrgFromXML(doc.Root()) != 0 && Ts().ubAmountProgLoadedG != 0)
    std::abort();
  if (Ts().ubAmountProgLoadedG > 50)
    std::abort();
  size_t written = 0;
  if (writePrgListXML([&](std::string_view text) {
        written += text.size();
        return 0;
      }) != 0 ||
      written == 0)
    std::abort();
  return 0;
}

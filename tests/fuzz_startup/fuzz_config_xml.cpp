// Any bytes as Config.xml in the current folder: reading takes the settings or keeps the defaults, and
// the remembered names stay within their 260-character stores.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "protocol/file_names.h"
#include "protocol/file_scrambling.h"
#include "protocol/run_files.h"
#include "protocol/run_settings.h"
#include "protocol/settings_file.h"
#include "state/main_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen(kConfigFileName, "wb");
  if (file == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  // Each input is a run of its own.
  MainState mainState;
  RunSettings settings;
  RunFiles files;
  (void)ReadConfig();
  if (Files().directory.Get().size() >= 260 || Files().defaultnamexml.Get().size() >= 260 ||
      Files().defaultnametxt.Get().size() >= 260)
    std::abort();
  std::filesystem::remove(kConfigFileName);
  return 0;
}

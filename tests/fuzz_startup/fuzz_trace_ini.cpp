// Any bytes as KVB_LOG.ini in the current folder: the level is read without fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bus/src/trace_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen("KVB_LOG.ini", "wb");
  if (file == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  (void)kvb::TraceLog::ReadLevelFromIni();
  std::remove("KVB_LOG.ini");
  return 0;
}

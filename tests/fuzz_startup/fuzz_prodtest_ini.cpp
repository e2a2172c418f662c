// Any bytes as a production-test configuration: the reader takes the file or refuses it with a
// reason, never both; a taken set holds at most 150 tests, all of them when it holds any.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "shell/core/production_test_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::FILE *file = std::fopen("fuzz-set.ini", "wb");
  if (file == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  ProdTestConfig previous;
  previous.tests.push_back(ProdTestRecord{"Earlier", 1, PROD_TEST_VALUE, 0, 0, 0, 0});
  previous.testCount = 1;
  const ProdTestConfigResult result = ReadProdTestConfig("fuzz-set.ini", previous);
  if (result.config.has_value() == result.error.has_value())
    std::abort();
  if (result.error && result.error->message.empty())
    std::abort();
  if (result.config) {
    const ProdTestConfig &config = *result.config;
    if (config.tests.size() > static_cast<size_t>(kMaxProdTests) || config.password.size() != 2 ||
        config.logfileLocation.empty())
      std::abort();
    if (!config.tests.empty() && config.tests.size() != static_cast<size_t>(config.testCount))
      std::abort();
    for (const auto &test : config.tests) {
      if (test.type > PROD_TEST_OPERATOR)
        std::abort();
    }
  }
  std::remove("fuzz-set.ini");
  return 0;
}

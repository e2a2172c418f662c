/*
 * Makes a umockdev testbed for each test and adds or removes devices in it. SetUp skips the test
 * when LD_PRELOAD does not name umockdev. In that case testbed stays null, which TearDown allows
 * for.
 */
#include "tests/support/umockdev_testbed.h"

#include <cstdlib>
#include <string_view>

namespace sk::test {

void UmockdevTestbed::SetUp() {
  const char *preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::string_view(preload).find("umockdev") == std::string_view::npos) {
    // GTEST_SKIP returns from SetUp, so no testbed is made and the test body does not run.
    GTEST_SKIP() << "runs under umockdev-run";
  }
  testbed = umockdev_testbed_new();
}

void UmockdevTestbed::TearDown() {
  if (testbed != nullptr) {
    g_object_unref(testbed);
    testbed = nullptr;
  }
}

void UmockdevTestbed::AddDevices(const std::string &description) {
  GError *error = nullptr;
  const bool added = umockdev_testbed_add_from_string(testbed, description.c_str(), &error);
  // The message is copied before g_error_free, since the text belongs to the error.
  const std::string why = error != nullptr ? error->message : "";
  if (error != nullptr) {
    g_error_free(error);
  }
  // The assertion comes after the error is freed, so a failed add does not leak it.
  ASSERT_TRUE(added) << why;
}

void UmockdevTestbed::RemoveDevices(const std::string &sysPath) {
  umockdev_testbed_remove_device(testbed, sysPath.c_str());
  umockdev_testbed_uevent(testbed, kUartTty, "change");
}

} // namespace sk::test

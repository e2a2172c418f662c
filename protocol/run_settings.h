#pragma once
// The settings of a run that Config.xml keeps between runs, beside those of the main module: start-up
// reads them (also on the command line), the tabs' timers and the log conversion's worker read them
// while the user-interface thread may change them, hence atomic or guarded.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/run/run_object.h"
#include "state/shared_text_setting.h"

class RunSettings : public RunObject<RunSettings> {
public:
  RunSettings() = default;
  explicit RunSettings(IdleTag tag) : RunObject(tag) {}

  // The configured reply time-out in milliseconds; 0 until Config.xml names one.
  std::atomic<int32_t> slParaTimeoutG{0};
  // The door-control tab's display mode, "LCD " or "SEG7" in its first four characters.
  SharedTextSetting displaymode;
  // The key byte of scrambled files. 0 at start (no transform); only SetEncryptionKey changes it.
  std::atomic<uint8_t> ubEncKeyG{0};

  // Where the settings were read from; empty until a file was read.
  std::filesystem::path ReadFrom() const;
  void SetReadFrom(std::filesystem::path path);

private:
  mutable std::mutex mReadFromLock;
  std::filesystem::path mReadFrom;
};
RUN_OBJECT_DECLARE(RunSettings);

// The current run's settings.
inline RunSettings &Settings() {
  return RunSettings::Current();
}

// Fresh settings for a caller that cannot name the type (the test main makes them for each test).
[[nodiscard]] std::shared_ptr<RunSettings> OpenRunSettings();

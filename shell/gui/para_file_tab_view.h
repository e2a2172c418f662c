#pragma once
// The parametrisation tab's parts of a parameter file (hw and min texts, controller ids). A file read
// before the tab exists (named on the command line) keeps them here until the tab shows them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/para_files.h"

class WindowParaFileTabView final : public ParaFileTabView {
public:
  std::string HwText() override;
  std::string MinText() override;
  std::vector<uint32_t> ControllerIds() override;
  void SetHwText(const std::optional<std::string> &text) override;
  void SetMinText(const std::optional<std::string> &text) override;
  void SetControllerIds(const std::vector<uint32_t> &ids) override;

  // Shows what was kept once the tab's panel exists (adjustor_handleG set).
  void ShowKept();

private:
  std::optional<std::string> mHw;
  std::optional<std::string> mMin;
  std::vector<uint32_t> mIds;
};

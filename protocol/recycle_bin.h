#pragma once
// Moving a file to the user's recycle bin (the desktop's home trash), so that it can be restored.
#include <cstdint>
#include <string>

// 1 when the file was moved to the recycle bin, else 0 (nothing then changes). No dialog is shown.
[[nodiscard]] int32_t RecycleFile(const std::string &name);

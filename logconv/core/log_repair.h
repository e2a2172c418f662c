#pragma once
// The repair of a log whose end was cut off (the controller lost power while writing): the log is
// closed after its last complete element.
#include <cstdint>
#include <string>
#include <string_view>

namespace sk::logconv {

inline constexpr std::string_view kLogEndTag = "</kvb-log>";

enum class RepairResult { Complete, Repaired, Unrepairable, Unreadable };
// Closes a log whose end was cut off, in place: after its last complete element (a partial one is
// dropped), followed by line ends up to the former length. Works on LF and CR LF files.
[[nodiscard]] RepairResult CompleteFileXmlFormat(const std::string &path);
// The same on bytes in memory; the file form uses it.
[[nodiscard]] RepairResult CompleteXmlBytes(std::string &bytes);

// The repair of a cut log decided from its last bytes alone, so that a large log is never held
// whole: the repaired log is the first `keep` bytes followed by `suffix`.
struct RepairPlan {
  RepairResult result = RepairResult::Complete;
  bool needsMore = false; // the last bytes do not decide it: repair the whole log instead
  std::uint64_t keep = 0;
  std::string suffix;
};
// `tail` holds the bytes from `offset` to the end of a log of `size` bytes.
RepairPlan PlanRepair(std::string_view tail, std::uint64_t offset, std::uint64_t size);

} // namespace sk::logconv

/*
 * Closes an event log whose end was cut off, planning from its last bytes or from all of them. A
 * log whose end tag closes it is left as it is. Otherwise the last `e` line is kept only when
 * whole, and the file's line end, the end tag and newline padding up to the former length are
 * appended. CompleteXmlBytes plans with the whole buffer; CompleteFileXmlFormat rewrites the file
 * only when repaired.
 */
#include "logconv/core/log_repair.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace sk::logconv {
namespace {

constexpr std::size_t kMinimumRepairSize = 24;

} // namespace

// Each `more()` return leaves result Complete and keep at size. With offset 0, none of those
// returns can be reached.
RepairPlan PlanRepair(std::string_view tail, std::uint64_t offset, std::uint64_t size) {
  RepairPlan plan;
  plan.keep = size;
  const auto at = [&](std::uint64_t position) { return tail[static_cast<std::size_t>(position - offset)]; };
  const auto more = [&] {
    plan.needsMore = true;
    return plan;
  };
  if (size < kMinimumRepairSize) {
    plan.result = RepairResult::Unrepairable;
    return plan;
  }
  // The tail must cover the last kMinimumRepairSize (24) bytes, which the end-tag search reads.
  if (offset > size - kMinimumRepairSize) {
    return more();
  }
  // Complete: the closing tag is the last thing but blanks, line ends or padding.
  const std::size_t found = tail.find_last_not_of(std::string_view(" \t\r\n\0", 5));
  if (found == std::string_view::npos && offset > 0) {
    return more();
  }
  const std::uint64_t lastText = found == std::string_view::npos ? ~0ULL : offset + found;
  if (found != std::string_view::npos && lastText + 1 >= kLogEndTag.size()) {
    if (lastText + 1 - kLogEndTag.size() < offset) {
      return more();
    }
    if (tail.substr(found + 1 - kLogEndTag.size(), kLogEndTag.size()) == kLogEndTag) {
      return plan;
    }
  }
  // An end tag in the last 24 bytes, short of the final byte, also counts as complete even when
  // text follows it.
  if (tail.substr(static_cast<std::size_t>(size - kMinimumRepairSize - offset), kMinimumRepairSize - 1)
          .find(kLogEndTag) != std::string_view::npos) {
    return plan;
  }

  // The start of the last `e` element: a line beginning with "<e " right after a tag's line end.
  std::uint64_t lastStart = ~0ULL;
  // Only a "\n<e " preceded by '>' (possibly through '\r') marks an element start; hits at
  // absolute position 8 or less are ignored.
  for (std::size_t hit = tail.rfind("\n<e "); hit != std::string_view::npos && offset + hit > 8;
       hit = hit == 0 ? std::string_view::npos : tail.rfind("\n<e ", hit - 1)) {
    std::uint64_t before = offset + hit;
    if (before < offset + 2) {
      return more();
    }
    if (at(before - 1) == '\r') {
      --before;
    }
    if (at(before - 1) == '>') {
      lastStart = offset + hit + 1;
      break;
    }
  }
  if (lastStart == ~0ULL) {
    if (offset > 8) {
      return more();
    }
    plan.result = RepairResult::Unrepairable;
    return plan;
  }

  // The last element is kept when its line is whole: it ends in "/>" with its quotes closed. What
  // follows it (a cut-off start of another line) is dropped.
  const std::size_t local = static_cast<std::size_t>(lastStart - offset);
  const std::size_t textEnd = static_cast<std::size_t>(lastText + 1 - offset);
  const std::size_t lineEnd = std::min(tail.find_first_of("\r\n", local), textEnd);
  const std::string_view line = tail.substr(local, lineEnd - local);
  // For example, `<e t="x/>` ends in "/>" but has one quote, so it is dropped as partial.
  const bool whole = line.ends_with("/>") && std::count(line.begin(), line.end(), '"') % 2 == 0;

  plan.result = RepairResult::Repaired;
  // For example, a 5000-byte CR LF log whose whole last line ends at 4980 gets keep 4980. Its
  // 12-byte suffix "\r\n</kvb-log>" is then padded with 8 '\n' back to 5000 bytes.
  plan.keep = offset + (whole ? lineEnd : local);
  if (whole) {
    // The file's own line end after the element.
    plan.suffix = (at(lastStart - 2) == '\r') ? "\r\n" : "\n";
  }
  plan.suffix += kLogEndTag;
  if (plan.keep + plan.suffix.size() < size) {
    plan.suffix.append(static_cast<std::size_t>(size - plan.keep - plan.suffix.size()), '\n');
  }
  return plan;
}

RepairResult CompleteXmlBytes(std::string &bytes) {
  RepairPlan plan = PlanRepair(bytes, 0, bytes.size());
  if (plan.result == RepairResult::Repaired) {
    bytes.resize(static_cast<std::size_t>(plan.keep));
    bytes += plan.suffix;
  }
  return plan.result;
}

RepairResult CompleteFileXmlFormat(const std::string &path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return RepairResult::Unreadable;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      return RepairResult::Unreadable;
    }
  }
  const RepairResult result = CompleteXmlBytes(bytes);
  if (result != RepairResult::Repaired) {
    return result;
  }
  // Truncates and rewrites the file; a failed open or write reports Unreadable.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return out ? RepairResult::Repaired : RepairResult::Unreadable;
}

} // namespace sk::logconv

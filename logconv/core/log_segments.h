#pragma once
// A large plain log read by several threads at once: its elements are cut into segments of bytes, each
// read twice by a helper thread, first for what the reading decides before its walk (counts, quick
// checks, the values each segment passes on), then for its rows; the calling thread joins the
// segments in order, so the rows are those a single reading makes, in the same order.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "logconv/core/log_reader.h"
#include "logconv/core/log_stream.h"
#include "logconv/core/plain_source.h"
#include "logconv/core/work_pool.h"

namespace sk::logconv {

// The bytes of a segment: large enough that its tasks cost little to hand out, small enough that the
// segments read at once and their rows stay a few MiB.
inline constexpr std::size_t kSegmentBytes = 256 * 1024;

// Reads the plain log in `bytes` as LoadEventsFromLogPieces reads it, with `pool`'s threads, segments of
// `segmentBytes`: the head (its header and `expected` filled in) and the rows go to `consumer` in
// order, as ProduceLog hands them, without the End. The result is that of LoadEventsFromLogPieces.
// None, with nothing handed over, when the log is not a head followed by `e` elements alone and the
// root's end tag, or not plain: it is then read by one thread.
[[nodiscard]] std::optional<int> ProduceLogInSegments(const PlainBytes &bytes, LogHead &head,
                                                      ConfigLists &lists, LogConsumer &consumer,
                                                      ReadContext &read, WorkPool &pool,
                                                      std::size_t segmentBytes);

} // namespace sk::logconv

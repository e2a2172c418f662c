#pragma once
// One log of the temporary index read into rows of the conversion file: in the run's own thread, or
// ahead in a helper thread whose rows wait in a bounded channel until the run takes them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "logconv/core/bounded_channel.h"
#include "logconv/core/event_sheet.h"
#include "logconv/core/log_folder_scan.h"
#include "logconv/core/log_reader.h"
#include "logconv/core/log_types.h"

namespace sk::logconv {

// Rows of one log, made in the thread that reads the log and written by the run in the log's order.
struct RowPiece {
  std::string text;                                          // the rows in the conversion file's form
  std::vector<std::uint32_t> ends;                           // where each row ends in `text`
  std::vector<std::pair<std::uint32_t, std::string>> labels; // the progress at every 1000th event
  LogEvent first, last;                                      // date and time of its first and last row
};

// What the run learns of a log before its rows.
struct LogHead {
  const char *problem = nullptr; // one problem row instead of events
  FileHeader header = NewFileHeader();
  std::uint32_t expected = 0; // the rows to come when the reading runs to its end
  std::vector<std::pair<std::string, std::string>> parseErrors; // kept for the run by a helper thread
};

// Where a log's reading goes: its head, its rows in pieces, and the reader's result.
class LogConsumer {
public:
  virtual ~LogConsumer() = default;
  virtual void Head(LogHead &&head) = 0;
  [[nodiscard]] virtual bool Piece(RowPiece &&piece) = 0; // false stops the reading
  virtual void End(int result) = 0;
};

// The row of an event, with the text lists of its log.
EventRow EventRowOf(const LogEvent &event, const ConfigLists &lists);

// Reads one log and hands its rows to `consumer` in bounded pieces; End always comes last.
void ProduceLog(const IndexEntry &entry, std::uint8_t key, ReadContext &read, LogConsumer &consumer);

// A log read ahead by a helper thread: a few pieces wait for the run, no more.
class LogChannel final : public LogConsumer {
public:
  // An abandoned channel wants nothing more: a head or result it refuses is not lost.
  void Head(LogHead &&head) override { (void)mMessages.Push(std::move(head)); }
  [[nodiscard]] bool Piece(RowPiece &&piece) override { return mMessages.Push(std::move(piece)); }
  void End(int result) override {
    (void)mMessages.Push(result);
    mMessages.Close();
  }
  // The reading failed in its thread: the run fails with it.
  void Fail(std::exception_ptr failure) { mMessages.Fail(std::move(failure)); }
  // The run leaves the log: its reader stops at its next piece.
  void Abandon() { mMessages.Abandon(); }

  // The head; what failed the reading is thrown here.
  LogHead TakeHead();
  // The next piece; none at the end, with the reader's result.
  [[nodiscard]] std::optional<RowPiece> TakePiece(int &result);

private:
  // The head, then the pieces, then the reader's result.
  using Message = std::variant<LogHead, RowPiece, int>;
  static constexpr std::size_t kPiecesAhead = 4;   // pieces that may wait before the run takes them
  BoundedChannel<Message> mMessages{kPiecesAhead}; // the head and the result wait in it too
};

// Abandons a log read ahead when the run leaves it, whichever way.
class AbandonOnExit {
public:
  explicit AbandonOnExit(LogChannel &channel) : mChannel(channel) {}
  AbandonOnExit(const AbandonOnExit &) = delete;
  AbandonOnExit &operator=(const AbandonOnExit &) = delete;
  ~AbandonOnExit() { mChannel.Abandon(); }

private:
  LogChannel &mChannel;
};

// Reads a log ahead in a helper thread into `channel`, a large one in segments on `segmentPool` when
// given. Its events are counted when the run takes its rows; a parse-error report goes to the run with
// the head, which shows it at the log's place.
void ReadAhead(const IndexEntry &entry, std::uint8_t key, const EventFilter &filter,
               const std::atomic<std::uint32_t> &state, LogChannel &channel, WorkPool *segmentPool = nullptr,
               std::size_t segmentBytes = 0);

// The header a log gives the workbooks, taken from its root element alone; none when the log cannot be
// read. The workbooks carry the header of the log read last: the run guesses it from the last usable
// log before that log is read, and mends the workbooks when the guess was wrong.
std::optional<FileHeader> HeaderOfLog(const IndexEntry &entry, std::uint8_t key);

} // namespace sk::logconv

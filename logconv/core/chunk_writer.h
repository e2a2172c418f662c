#pragma once
// The workbooks of a conversion: every chunk of at most 65527 rows of the conversion file becomes
// one workbook, built in a thread of its own, while the logs after its rows are still read when it
// is started early (staged under a hidden name until the run keeps it).
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logconv/core/bounded_channel.h"
#include "logconv/core/conversion_view.h"
#include "logconv/core/log_types.h"
#include "logconv/core/work_pool.h"
#include "platform/files/locked_temporary.h"

namespace sk::logconv {

// How far the rows of the conversion file are written: a workbook follows them.
class RowFeed final : public ChannelEnds {
public:
  // Waits until row `index` of the run is in the file; false when it never will be.
  [[nodiscard]] bool WaitFor(std::uint64_t index);
  void Commit(std::uint64_t rows);

private:
  std::uint64_t mCommitted = 0;
};

// Where the workbooks go and how they are named.
struct WorkbookNaming {
  std::string folder;    // the output folder, without its ending '/'
  std::string base;      // its last component: the end of every workbook's name
  std::string extension; // what the user typed after the name; may be empty
  std::uint32_t serialNumber = 0;
};

// What became of one workbook.
struct ChunkResult {
  std::uint32_t rows = 0;
  std::string failure; // the status of a failed save
  std::string lastLabel;
  bool abandoned = false;
  sk::files::LockedTemporary saved; // a staged workbook, held until it is put in place
};

class ChunkWriter {
public:
  ChunkWriter(std::size_t threads, const ThreadStarter &start, std::string rowsPath, WorkbookNaming naming);
  ~ChunkWriter(); // stops the workbooks not collected and removes what they staged
  ChunkWriter(const ChunkWriter &) = delete;
  ChunkWriter &operator=(const ChunkWriter &) = delete;

  // Threads that build workbooks; 0 when each is built in the caller's thread as it is collected.
  std::size_t Threads() const { return mPool->Threads(); }
  RowFeed &Feed() { return mFeed; }

  bool Started(std::uint32_t number) const { return number < mChunks.size() && mChunks[number]; }
  // Workbooks started and not collected, from `number` on.
  std::size_t InFlight(std::uint32_t number) const;
  // Starts the workbook of chunk `number`, whose rows begin at byte `start` of the conversion file.
  // It is named with `nameEvent` when given (the run's first event), else with its first row. It is
  // staged under a hidden name until the run collects it, in order: a cancelled or failed run leaves
  // none past the last it kept, and an older workbook of the same name stays until this one replaces
  // it whole. One started `early`, while the logs are still read, carries the header known then; when
  // no hidden name can be had it is not started (and is built after the reading instead), while a
  // later one is then written in place.
  void Start(std::uint32_t number, std::uint64_t start, const LogEvent *nameEvent, const FileHeader &header,
             bool early);
  // The name the file progress shows for a started workbook.
  const std::string &Label(std::uint32_t number) const;
  // Waits for a started workbook, showing its progress; a staged one is put in place, one started early
  // built again first when `header` (the header of the log read last) is not the one it had.
  [[nodiscard]] ChunkResult Collect(std::uint32_t number, const FileHeader &header, ConversionView &view);

private:
  // How far a workbook in the making has got: its sheet row and that row's date and time.
  struct Progress {
    std::mutex lock;
    std::uint32_t row = 0;
    std::string label;
  };
  // One workbook, built in a thread of its own from its rows of the conversion file.
  struct Job {
    std::string rowsPath;
    std::uint64_t start = 0;    // byte offset of its first row
    std::uint64_t firstRow = 0; // its first row's number in the run
    std::string workbookPath;   // where it is written: the target, or a hidden name beside it
    std::string target;         // the name it is kept under; failures name it
    std::string label;
    FileHeader header;
    Progress *progress = nullptr;
    RowFeed *feed = nullptr;
    bool staged = false;
  };
  struct Chunk {
    Job job;
    std::string target;  // the workbook's name; a staged one is renamed to it when the run keeps it
    bool staged = false; // written under a hidden name in the output folder until collected
    bool early = false;  // started while the logs are read, with the header known then
    // Holds the hidden name against other writers' leftover sweeps while the workbook is made.
    sk::files::LockedTemporary placeholder;
    std::future<ChunkResult> result;
    Progress progress;
  };
  Job PrepareJob(std::uint32_t number, std::uint64_t start, const LogEvent *nameEvent);
  [[nodiscard]] static ChunkResult Save(const Job &job);

  std::string mRowsPath;
  WorkbookNaming mNaming;
  RowFeed mFeed;
  std::vector<std::unique_ptr<Chunk>> mChunks; // by number; null until started
  std::optional<WorkPool> mPool;               // ended first: its threads use the chunks
};

} // namespace sk::logconv

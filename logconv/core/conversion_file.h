#pragma once
// The temporary conversion file: the rows of every log in the index's order, as phase 1 writes
// them, and where each workbook's rows begin in it.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "logconv/core/event_sheet.h"
#include "logconv/core/temp_file.h"

namespace sk::logconv {

class ConversionFile {
public:
  // False when the file cannot be made.
  [[nodiscard]] bool Open();
  const std::string &Path() const { return mFile.Path(); }

  // Each returns 0, or the system's error number when the rows were not written whole.
  [[nodiscard]] int Append(const EventRow &row);
  // Rows already in the file's form: `text` holds them, each ending at its entry of `ends`.
  [[nodiscard]] int Append(const std::string &text, const std::vector<std::uint32_t> &ends);
  // Writes out what is buffered; 0 or the system's error number.
  [[nodiscard]] int Flush();
  // Flushes; the rows then count as committed: the workbooks may read them.
  [[nodiscard]] int Commit();

  std::uint32_t Rows() const { return mRows; }
  std::uint32_t CommittedRows() const { return mCommittedRows; }
  // The byte offset of each workbook's first row.
  const std::vector<std::uint64_t> &ChunkStarts() const { return mChunkStarts; }

private:
  [[nodiscard]] int Failure() const;

  TemporaryFile mFile;
  std::fstream mOut;
  std::string mRowText; // reused for one row
  std::uint32_t mRows = 0;
  std::uint32_t mCommittedRows = 0;
  std::uint64_t mBytes = 0;
  std::vector<std::uint64_t> mChunkStarts;
};

} // namespace sk::logconv

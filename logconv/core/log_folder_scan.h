#pragma once
// Finds the event logs of a controller's folder and writes their full paths, in conversion order, one
// per line, into the temporary index that every later step reads.
//
// The folder (named with the serial number) holds "LOG" and "STARTUP", each with log folders of eight
// hexadecimal digits, each with an ".idx" file naming its logs. Names are matched without regard to
// case, as the controller's file system does.
#include <cstdint>
#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logconv/core/log_types.h"

namespace sk::logconv {

inline constexpr const char *asbValidDirC[2] = {"STARTUP", "LOG"};

// Not empty and hexadecimal digits only.
bool IsHex(std::string_view text);

// A name from outside (an index line, a log's parameter file) that may be opened in its folder: not
// empty, no separator, no "..".
bool IsPlainFileName(std::string_view name);

// The numbers of the log folders directly below `folder`, ascending and each once; empty when the
// folder cannot be listed.
std::vector<std::uint32_t> SearchIdxFilesInSubdir(const std::string &folder);

struct FileStamp {
  CalDate date;
  TimeOfDay time; // millisecond always 0
};
// The file's modification date and local time; none when the file cannot be examined.
std::optional<FileStamp> ReadFileStamp(const std::string &path);

struct LogFileNode {
  std::string path;
  std::optional<FileStamp> stamp; // none for a name that is refused and never examined
};
// -1, 0, 1 by date and then time. A refused entry has no date and counts as older than any.
int CompareLogFileDate(const LogFileNode &a, const LogFileNode &b);

class LogFileList {
public:
  // 0 when appended; 1 when the path is empty or the file cannot be examined (the path is dropped).
  [[nodiscard]] int AppendLogFile(const std::string &path);
  // Before the first entry not older than the new file, or at the end.
  [[nodiscard]] int InsertLogFileByDate(const std::string &path);
  // A path whose name is refused: kept, unexamined, so that the conversion reports it.
  void AppendRefused(const std::string &path);
  // Every path as a line ending in CR LF.
  void WriteLogFileList(std::ostream &out) const;
  const std::list<LogFileNode> &Nodes() const { return mNodes; }

private:
  std::list<LogFileNode> mNodes;
};

// Scans the controller folder into the index file, appending. True when at least one ".idx" file was
// read (the index may still be empty).
[[nodiscard]] bool SearchIdxFiles(const std::string &controllerFolder, const std::string &tmpIndexPath);

// The first and the last line of the index that are not empty (the same line when there is one); none
// when there is none or the index cannot be read. The filter's preset spans from the one to the other.
struct IndexEnds {
  std::string first;
  std::string last;
};
std::optional<IndexEnds> FirstAndLastIndexLines(const std::string &tmpIndexPath);

// One line of the index, taken apart against the controller folder it was scanned from.
struct IndexEntry {
  std::string path;           // the line
  std::string subFolder;      // "LOG" or "STARTUP" as the folder is named; empty when unknown
  std::string fromSubFolder;  // sub-folder/log folder/name, for progress labels
  std::string fromController; // serial\sub-folder\log folder\name, for problem rows
  std::string logFolder;      // the log's folder, for the parameter file it names
  std::string top;            // the controller folder, without trailing separators
  std::string folder;         // the log's folder below `top` (sub-folder/log folder)
  std::string name;           // the log's file name
  bool safe = false;          // the path lies where a scan puts logs and its name is plain
};
IndexEntry DescribeIndexLine(const std::string &controllerFolder, const std::string &line);

// The folder without trailing separators.
std::string TrimFolder(std::string folder);

} // namespace sk::logconv

/*
 * Walks a controller folder's "LOG" and then "STARTUP" sub-folders and finds, in each eight-digit
 * hexadecimal log folder, its ".idx" file. It collects the logs named there into a LogFileList and
 * appends that list to the temporary index as CR LF lines. Folders are matched without regard to
 * case and listed sorted, so LOG logs keep the order of the names and of the index lines. STARTUP
 * logs are inserted into the same list by modification stamp, so they may land between LOG
 * entries. DescribeIndexLine later takes each index line apart again against the same folder, and
 * FirstAndLastIndexLines reads back its ends.
 */
#include "logconv/core/log_folder_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "logconv/core/folder_file.h"
#include "platform/text/text.h"

namespace sk::logconv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogFolderDigits = 8;

using text::EqualsIgnoringCase;

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && EqualsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

enum class EntryKind { Folder, File };

// The entries of `folder` of that kind, by name, sorted; empty when the folder cannot be listed.
std::vector<std::string> ListEntries(const std::string &folder, EntryKind kind) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    const bool wanted =
        kind == EntryKind::Folder ? it->is_directory(typeError) : it->is_regular_file(typeError);
    const std::string name = it->path().filename().string();
    if (wanted && !name.starts_with('.')) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Several folders can match, such as "LOG" and "log" side by side, and each is scanned.
std::vector<std::string> FoldersNamed(const std::string &folder, std::string_view name) {
  std::vector<std::string> found;
  for (const auto &entry : ListEntries(folder, EntryKind::Folder)) {
    if (EqualsIgnoringCase(entry, name)) {
      found.push_back(entry);
    }
  }
  return found;
}

// Lowercase and zero-padded: 26 gives "0000001a", which FoldersNamed matches against "0000001A" as
// well.
std::string LogFolderName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", number);
  return name;
}

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// Reads an ".idx" file's lines into the list: LOG logs in their order, STARTUP logs by file date.
bool ReadIdxFile(const std::string &top, const std::string &relativeFolder, const std::string &idxName,
                 bool startup, LogFileList &list) {
  std::string bytes;
  if (ReadFolderFile(top, relativeFolder, idxName, kMaxIndexFileBytes, bytes) != FileProblem::None) {
    return false;
  }
  const std::string logFolder = top + "/" + relativeFolder;
  // A CR ends a line as LF does: one kept inside a name would split the index's CR LF lines.
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A CR LF pair yields an empty line between the two, which is skipped. "x.log\r\ny.log" gives
    // "x.log", "" and "y.log".
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      continue;
    }
    const std::string path = logFolder + "/" + line;
    // A refused name is still listed with its full path, unexamined.
    if (!IsPlainFileName(line)) {
      list.AppendRefused(path);
    } else if (startup) {
      // A log that cannot be examined (gone since the controller listed it) is left out of the index.
      (void)list.InsertLogFileByDate(path);
    } else {
      (void)list.AppendLogFile(path);
    }
  }
  return true;
}

} // namespace

bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Any "..", even inside "a..b", is refused.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::uint32_t> SearchIdxFilesInSubdir(const std::string &folder) {
  std::vector<std::uint32_t> numbers;
  for (const auto &name : ListEntries(folder, EntryKind::Folder)) {
    // More than eight digits cannot be found under the eight-digit name the scan looks for.
    if (IsHex(name) && name.size() <= kLogFolderDigits) {
      numbers.push_back(static_cast<std::uint32_t>(std::stoul(name, nullptr, 16)));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  // "1a" and "0000001A" give the same number, and it is scanned only once.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::optional<FileStamp> ReadFileStamp(const std::string &path) {
  struct stat info {};
  // stat follows links, so the stamp is that of the link's target.
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  std::tm local{};
  if (localtime_r(&info.st_mtime, &local) == nullptr) {
    return std::nullopt;
  }
  FileStamp stamp;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 1.
  stamp.date = {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                static_cast<std::uint8_t>(local.tm_mday)};
  stamp.time = {static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
                static_cast<std::uint8_t>(local.tm_sec), 0};
  return stamp;
}

int CompareLogFileDate(const LogFileNode &a, const LogFileNode &b) {
  if (!a.stamp || !b.stamp) {
    // Two refused entries compare equal.
    return a.stamp ? 1 : (b.stamp ? -1 : 0);
  }
  const int byDate = CompareCalDate(a.stamp->date, b.stamp->date);
  return byDate != 0 ? byDate : CompareTime(a.stamp->time, b.stamp->time);
}

int LogFileList::AppendLogFile(const std::string &path) {
  auto stamp = ReadFileStamp(path);
  if (!stamp) {
    return 1;
  }
  mNodes.push_back(LogFileNode{path, stamp});
  return 0;
}

int LogFileList::InsertLogFileByDate(const std::string &path) {
  auto stamp = ReadFileStamp(path);
  if (!stamp) {
    return 1;
  }
  LogFileNode node{path, stamp};
  auto at = mNodes.begin();
  // The new node passes every entry older than itself, refused ones included. For dates 1, 3, 2
  // and a new 2, it goes before the 3.
  while (at != mNodes.end() && CompareLogFileDate(node, *at) > 0) {
    ++at;
  }
  mNodes.insert(at, std::move(node));
  return 0;
}

void LogFileList::AppendRefused(const std::string &path) {
  mNodes.push_back(LogFileNode{path, std::nullopt});
}

void LogFileList::WriteLogFileList(std::ostream &out) const {
  for (const auto &node : mNodes) {
    out << node.path << "\r\n";
  }
}

std::string TrimFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

bool SearchIdxFiles(const std::string &controllerFolder, const std::string &tmpIndexPath) {
  if (controllerFolder.empty() || tmpIndexPath.empty()) {
    return false;
  }
  // Appending in binary keeps earlier content and writes CR LF unchanged.
  std::ofstream index(tmpIndexPath, std::ios::binary | std::ios::app);
  if (!index) {
    return false;
  }
  const std::string top = TrimFolder(controllerFolder);
  LogFileList list;
  bool readAny = false;
  // asbValidDirC[1] is "LOG", so every LOG entry is in the list before any STARTUP log is inserted
  // by date.
  for (const int sub : {1, 0}) { // "LOG", then "STARTUP"
    const bool startup = sub == 0;
    for (const auto &subName : FoldersNamed(top, asbValidDirC[sub])) {
      const std::string subPath = top + "/" + subName;
      const std::vector<std::uint32_t> numbers = SearchIdxFilesInSubdir(subPath);
      for (const std::uint32_t number : numbers) {
        for (const auto &logName : FoldersNamed(subPath, LogFolderName(number))) {
          const std::string logFolder = subPath + "/" + logName;
          // Only the first index of a folder counts; one that cannot be read skips the folder.
          const auto files = ListEntries(logFolder, EntryKind::File);
          // The first name in byte order ending in ".idx", in any case, is taken.
          const auto idx = std::find_if(files.begin(), files.end(), [](const std::string &name) {
            return EndsWithIgnoringCase(name, ".idx");
          });
          // The folder is passed relative to top, so ReadFolderFile refuses links that lead out of
          // the controller folder.
          if (idx != files.end() && ReadIdxFile(top, subName + "/" + logName, *idx, startup, list)) {
            readAny = true;
          }
        }
      }
    }
  }
  list.WriteLogFileList(index);
  index.flush();
  // False as well when the index could not be written.
  return readAny && static_cast<bool>(index);
}

// For top "/data/S100" and line "/data/S100/LOG/0000001A/EV1.LOG", rest is "LOG/0000001A/EV1.LOG"
// and fromController is "S100\LOG\0000001A\EV1.LOG". The folder is "LOG/0000001A", the name
// "EV1.LOG", and safe is true.
IndexEntry DescribeIndexLine(const std::string &controllerFolder, const std::string &line) {
  IndexEntry entry;
  entry.path = line;
  const std::string top = TrimFolder(controllerFolder);
  const std::string serial = fs::path(top).filename().string();
  std::string rest = line;
  bool underTop = false;
  // Requires the slash after top and at least one character after it.
  if (!top.empty() && line.size() > top.size() + 1 && line.starts_with(top) && line[top.size()] == '/') {
    rest = line.substr(top.size() + 1);
    underTop = true;
  }
  const std::vector<std::string> parts = Split(rest, '/');
  std::string backslashed = rest;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  entry.fromSubFolder = rest;
  entry.fromController = underTop ? serial + "\\" + backslashed : backslashed;
  // Any other shape leaves the folder fields empty and safe false, though fromSubFolder and
  // fromController are still set.
  if (underTop && parts.size() == 3) {
    const bool knownSub =
        EqualsIgnoringCase(parts[0], asbValidDirC[0]) || EqualsIgnoringCase(parts[0], asbValidDirC[1]);
    if (knownSub) {
      entry.subFolder = parts[0];
    }
    entry.logFolder = top + "/" + parts[0] + "/" + parts[1];
    entry.top = top;
    entry.folder = parts[0] + "/" + parts[1];
    entry.name = parts[2];
    // Exactly eight digits are required, matching the names a scan looks up.
    entry.safe =
        knownSub && IsHex(parts[1]) && parts[1].size() == kLogFolderDigits && IsPlainFileName(parts[2]);
  }
  return entry;
}

std::optional<IndexEnds> FirstAndLastIndexLines(const std::string &tmpIndexPath) {
  std::ifstream index(tmpIndexPath, std::ios::binary);
  if (tmpIndexPath.empty() || !index) {
    return std::nullopt;
  }
  std::optional<IndexEnds> ends;
  for (std::string line; std::getline(index, line);) {
    // getline splits at LF, so the CR of each CR LF line is removed here.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    // With a single line, first and last are the same.
    if (!ends) {
      ends = IndexEnds{line, line};
    } else {
      ends->last = std::move(line);
    }
  }
  return ends;
}

} // namespace sk::logconv

#pragma once
// Where the production test's results go: below the configured location a folder per controller,
// "<serial>_testresults", and in it one file per run, "<serial>_<yyyymmdd>_<hhmmss>_logfile.txt".
// Results are never written half and never replace an earlier run's file.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct ProdTestFileStatus {
  int error = 0;             // 0, or the negative system error number of the failing step
  bool accessDenied = false; // a folder could not be made for lack of rights
};

// Proves that folders and files can be made in `location`: a probe folder of a fresh name with a
// file in it is made and removed again. Nothing that existed before is touched.
[[nodiscard]] ProdTestFileStatus CheckLogfileLocation(const std::string &location);

std::string ResultFolderPath(const std::string &location, uint32_t serial);
std::string ResultFileName(uint32_t serial, const std::tm &when);

// Makes the controller's folder when needed and the run's file, empty; `path` receives its path.
// A file of that name that already exists is an error, never overwritten.
[[nodiscard]] ProdTestFileStatus CreateTestResultFile(const std::string &location, uint32_t serial,
                                                      const std::tm &when, std::string &path);

// Adds each line as a newline followed by the line. The file is rewritten through a temporary file
// in its folder, so a failure leaves it as it was.
[[nodiscard]] int AppendLinesToResultFile(const std::string &path, const std::vector<std::string> &lines);

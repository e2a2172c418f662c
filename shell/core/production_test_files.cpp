/*
 * Probes and creates the production test's result files with POSIX calls, and reports a failure as
 * a negative errno in ProdTestFileStatus. CreateNewFile opens with O_EXCL, so it fails with EEXIST
 * rather than replace an earlier run's file. A run first creates its empty file with
 * CreateTestResultFile and then grows it with AppendLinesToResultFile.
 */
#include "shell/core/production_test_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/replacing_file.h"

namespace {

bool IsAccessDenied(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

std::string Joined(const std::string &folder, const std::string &name) {
  return (std::filesystem::path(folder) / name).string();
}

// Creates a new empty file; an existing one is left alone and reported.
int CreateNewFile(const std::string &path) {
  // Mode 0666 is reduced by the process umask. If close fails, the file is removed again, so the
  // failure leaves no file behind.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return -errno;
  }
  if (::close(fd) != 0) {
    const int error = -errno;
    ::unlink(path.c_str());
    return error;
  }
  return 0;
}

} // namespace

ProdTestFileStatus CheckLogfileLocation(const std::string &location) {
  ProdTestFileStatus status;
  std::string folder = Joined(location, "test.XXXXXX");
  // mkdtemp replaces the six X's with a fresh name and creates the folder; within this check,
  // accessDenied is set only by this step.
  if (::mkdtemp(folder.data()) == nullptr) {
    status.error = -errno;
    status.accessDenied = IsAccessDenied(errno);
    return status;
  }
  const std::string file = Joined(folder, "logfile.txt");
  status.error = CreateNewFile(file);
  if (status.error == 0 && ::unlink(file.c_str()) != 0) {
    status.error = -errno;
  }
  // rmdir runs even after the file failed, but only the first error is kept; after a failed unlink
  // the folder is not empty and stays.
  if (::rmdir(folder.c_str()) != 0 && status.error == 0) {
    status.error = -errno;
  }
  return status;
}

std::string ResultFolderPath(const std::string &location, uint32_t serial) {
  return Joined(location, std::to_string(serial) + "_testresults");
}

std::string ResultFileName(uint32_t serial, const std::tm &when) {
  char name[64];
  std::snprintf(name, sizeof name, "%u_%04d%02d%02d_%02d%02d%02d_logfile.txt", serial, when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return name;
}

ProdTestFileStatus CreateTestResultFile(const std::string &location, uint32_t serial, const std::tm &when,
                                        std::string &path) {
  ProdTestFileStatus status;
  const std::string folder = ResultFolderPath(location, serial);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    // The file cannot be made then either; its error is the one reported.
    status.accessDenied = IsAccessDenied(errno);
  }
  path = Joined(folder, ResultFileName(serial, when));
  status.error = CreateNewFile(path);
  if (status.error != 0) {
    path.clear();
  }
  return status;
}

int AppendLinesToResultFile(const std::string &path, const std::vector<std::string> &lines) {
  std::string text;
  if (const int error = ReadWholeFile(path, text); error != 0) {
    return error;
  }
  for (const auto &line : lines) {
    // Each line gets its newline before it, so "A" with the lines B and C becomes "A\nB\nC" with
    // no final newline.
    text += '\n';
    text += line;
  }
  ReplacingFile file;
  if (const int error = file.Open(path); error != 0) {
    return error;
  }
  if (const int error = file.Write(text); error != 0) {
    return error;
  }
  return file.Commit();
}

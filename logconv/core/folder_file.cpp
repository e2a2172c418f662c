/*
 * Opens a file whose name comes from data, inside a folder below a top folder, and reads it only
 * within the size recorded at the open. Open resolves the top with open, then the folder and the
 * file with OpenBeneath, which tries openat2 with RESOLVE_BENEATH first and otherwise walks the
 * path one component at a time with O_NOFOLLOW. ProblemOf maps the errno of a refused open to a
 * FileProblem. O_NONBLOCK keeps a FIFO from blocking the open, and fstat then refuses anything
 * that is not regular or is larger than maxBytes. Read and ReadAt cap every read at mSize, and
 * ReadFolderFile drives Open and Read to load a whole file.
 */
#include "logconv/core/folder_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace sk::logconv {
namespace {

// Owns a descriptor inside Open and OpenBeneath; Release hands it on, so the destructor no longer
// closes it.
class Fd {
public:
  explicit Fd(int fd = -1) : mFd(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (mFd >= 0) {
      ::close(mFd);
    }
  }
  int Get() const { return mFd; }
  int Release() { return std::exchange(mFd, -1); }

private:
  int mFd;
};

// EXDEV comes from RESOLVE_BENEATH or from the fallback's ".." test, and ELOOP from O_NOFOLLOW
// meeting a link. Any code not listed, such as ENOENT or EACCES, counts as Missing.
FileProblem ProblemOf(int error) {
  switch (error) {
  case EXDEV: // a link leads out of the folder
  case ELOOP: // a link where none may be followed
    return FileProblem::Outside;
  case ENXIO: // a socket
  case ENODEV:
  case EISDIR:
    return FileProblem::NotRegular;
  default:
    return FileProblem::Missing;
  }
}

// Opens `path` below the folder `dirFd`; links may be followed only while they stay below it. Falls
// back to refusing every link where the kernel lacks the resolver.
int OpenBeneath(int dirFd, const std::string &path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // RESOLVE_BENEATH fails with EXDEV on a ".." or an absolute link that would leave dirFd.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
      return static_cast<int>(fd);
    }
    if (errno == EINTR || errno == EAGAIN) {
      continue;
    }
    // Only ENOSYS or EPERM leads to the walk below. Any other error, such as ENOENT, returns here
    // with errno still set for ProblemOf.
    if (errno != ENOSYS && errno != EPERM) {
      return -1;
    }
    break;
  }
  // Each component is opened relative to the one before it with O_NOFOLLOW, so any link fails. For
  // example, "LOG/0000001a" opens LOG as a folder and then 0000001a with the caller's flags.
  int current = dirFd;
  std::optional<Fd> held;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty part, as in "a//b" or with a leading or trailing slash, is refused as Outside
    // before anything is opened.
    if (part.empty() || part == "..") {
      errno = EXDEV;
      return -1;
    }
    const bool last = slash == std::string::npos;
    const int next =
        ::openat(current, part.c_str(),
                 (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (next < 0 || last) {
      return next;
    }
    // Replacing the held Fd closes the previous intermediate folder. dirFd itself is never held,
    // so the caller's descriptor stays open.
    held.emplace(next); // closes the folder before it
    current = held->Get();
    start = slash + 1;
  }
}

} // namespace

FolderFile::FolderFile(FolderFile &&other) noexcept
    : mFd(std::exchange(other.mFd, -1)), mSize(other.mSize), mRead(other.mRead) {}

FolderFile &FolderFile::operator=(FolderFile &&other) noexcept {
  if (this != &other) {
    Close();
    mFd = std::exchange(other.mFd, -1);
    mSize = other.mSize;
    mRead = other.mRead;
  }
  return *this;
}

FolderFile::~FolderFile() {
  Close();
}

void FolderFile::Close() {
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
}

FileProblem FolderFile::Open(const std::string &top, const std::string &folder, const std::string &name,
                             std::uint64_t maxBytes) {
  // A failed Open therefore leaves the object closed with Size 0.
  Close();
  mSize = mRead = 0;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return FileProblem::Missing;
  }
  // An empty top means the working directory.
  Fd topFd(::open(top.empty() ? "." : top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (topFd.Get() < 0) {
    return FileProblem::Missing;
  }
  // An empty folder duplicates the top's descriptor, so each Fd closes a descriptor of its own.
  Fd folderFd(folder.empty() ? ::dup(topFd.Get()) : OpenBeneath(topFd.Get(), folder, O_RDONLY | O_DIRECTORY));
  if (folderFd.Get() < 0) {
    return errno == ENOTDIR ? FileProblem::Missing : ProblemOf(errno);
  }
  Fd file(OpenBeneath(folderFd.Get(), name, O_RDONLY));
  if (file.Get() < 0) {
    return ProblemOf(errno);
  }
  struct stat info {};
  // The size is checked on the opened descriptor, so the file checked is the file that is read.
  if (::fstat(file.Get(), &info) != 0) {
    return FileProblem::Missing;
  }
  if (!S_ISREG(info.st_mode)) {
    return FileProblem::NotRegular;
  }
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return FileProblem::TooLarge;
  }
  // Every earlier return closes the file through `file`; only here does the object take it over.
  mFd = file.Release();
  mSize = static_cast<std::uint64_t>(info.st_size);
  return FileProblem::None;
}

// mRead never passes mSize because want is at most left. With size 10, 8 bytes read and capacity
// 100, at most 2 bytes are read; a closed file gives -1.
long FolderFile::Read(char *buffer, std::size_t capacity) {
  // Never past the size seen at the open: a file that grows meanwhile stays within its bound.
  const std::uint64_t left = mSize - mRead;
  if (mFd < 0 || left == 0) {
    return mFd < 0 ? -1 : 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
  for (;;) {
    const ssize_t got = ::read(mFd, buffer, want);
    if (got >= 0) {
      mRead += static_cast<std::uint64_t>(got);
      return static_cast<long>(got);
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

// mRead is left alone, so a later Read still continues where it stopped.
long FolderFile::ReadAt(char *buffer, std::size_t capacity, std::uint64_t offset) {
  if (mFd < 0) {
    return -1;
  }
  if (offset >= mSize) {
    return 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(mSize - offset, capacity));
  for (;;) {
    const ssize_t got = ::pread(mFd, buffer, want, static_cast<off_t>(offset));
    if (got >= 0) {
      return static_cast<long>(got);
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

bool FolderFile::Rewind() {
  if (mFd < 0 || ::lseek(mFd, 0, SEEK_SET) != 0) {
    return false;
  }
  // Read can then again deliver up to mSize bytes.
  mRead = 0;
  return true;
}

FileProblem ReadFolderFile(const std::string &top, const std::string &folder, const std::string &name,
                           std::uint64_t maxBytes, std::string &bytes) {
  bytes.clear();
  FolderFile file;
  if (const FileProblem problem = file.Open(top, folder, name, maxBytes); problem != FileProblem::None) {
    return problem;
  }
  // The buffer is sized from the size at the open, so a file that grows adds nothing. A read error
  // clears `bytes` and reports Missing.
  bytes.resize(static_cast<std::size_t>(file.Size()));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const long got = file.Read(bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      bytes.clear();
      return FileProblem::Missing;
    }
    if (got == 0) {
      break; // shrunk meanwhile
    }
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return FileProblem::None;
}

} // namespace sk::logconv

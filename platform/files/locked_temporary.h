#pragma once
// Temporary files that a write makes beside its target, and the sweep of those that a killed write
// (kill -9, power) left behind. A temporary is named prefix + sixteen random letters or digits + ".tmp",
// holds flock(LOCK_EX) from its creation until the writer lets go of it, and carries a mark beside its
// bytes (an extended attribute naming its inode). A sweep takes only a file with that name, that mark and
// no lock: never a user's file of a similar name, nor a copy of a leftover, nor what a live writer holds.
// Where the file system keeps no extended attributes the temporary goes unmarked and a leftover of it
// stays.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace sk::files {

// The folder a file of that path lives in, where its temporaries go: "." for a bare name.
std::string FolderOf(const std::string &path);

// The mode a file created the plain way (0666 less the umask) gets; a temporary is made 0600 and given
// this mode before it takes the target's place.
mode_t PlainFileMode();

// A new marked temporary in the folder (mode 0600), locked; its descriptor, or -errno. `path` gets its name.
// The file gets its name only once locked and marked, where the file system can make unnamed files.
[[nodiscard]] int CreateLockedTemporary(const std::string &folder, std::string_view prefix,
                                        std::string &path);

// True when a file name (without folder) has the form of a temporary of that prefix.
bool IsTemporaryName(std::string_view name, std::string_view prefix);

// A file that took a target's place is no temporary any more: its mark goes.
void DropTemporaryMark(int fd);

// Removes only what is provably a leftover of ours: a temporary's name, a regular file of this user
// with no other link, carrying the mark made for this very file, that no one holds locked, still the
// same file when it goes. Anything else stays.
void RemoveOwnLeftovers(const std::string &folder, std::string_view prefix);

// A locked temporary owned by one object. Going out of scope closes it, which drops the lock and leaves
// the file where it is: Remove or RenameTo decide what becomes of it.
class LockedTemporary {
public:
  LockedTemporary() = default;
  LockedTemporary(LockedTemporary &&other) noexcept;
  LockedTemporary &operator=(LockedTemporary &&other) noexcept;
  LockedTemporary(const LockedTemporary &) = delete;
  LockedTemporary &operator=(const LockedTemporary &) = delete;
  ~LockedTemporary();

  // 0 or -errno; one held before is let go of first.
  [[nodiscard]] int Create(const std::string &folder, std::string_view prefix);
  // Renames the file while the lock still holds; the name becomes `target`. Under a name that is not a
  // temporary's the file loses its mark. 0 or -errno.
  [[nodiscard]] int RenameTo(const std::string &target);
  // Removes the file under its name and lets go of it.
  void Remove();
  // Lets go of the file, which stays.
  void Release();

  bool IsOpen() const { return mFd >= 0; }
  int Fd() const { return mFd; }
  const std::string &Path() const { return mPath; }

private:
  int mFd = -1;
  std::string mPath;
  std::string mPrefix;
};

} // namespace sk::files

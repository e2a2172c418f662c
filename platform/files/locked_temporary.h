#pragma once
// Temporary files that a write makes beside its target, and the sweep of those that a killed write
// (kill -9, power) left behind. A temporary is named prefix + six letters or digits and holds
// flock(LOCK_EX) from its creation until the writer lets go of it, so a sweep never takes a file that a
// live writer (of this process or another) still holds.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace sk::files {

// The folder a file of that path lives in, where its temporaries go: "." for a bare name.
std::string FolderOf(const std::string &path);

// The mode a file created the plain way (0666 less the umask) gets; a temporary is made 0600 and given
// this mode before it takes the target's place.
mode_t PlainFileMode();

// A new file "<folder>/<prefix>XXXXXX" (mode 0600), locked; its descriptor, or -errno. `path` gets its name.
int CreateLockedTemporary(const std::string &folder, std::string_view prefix, std::string &path);

// Which names a sweep takes: prefix + six characters, and, for older leftovers, the same followed by
// "." and six more.
enum class LeftoverForms { Plain, PlainOrDotted };

// Removes only what is unmistakably a leftover: a name of the form, a regular file of this user with no
// other link, that no one holds locked, still the same file when it goes.
void RemoveOwnLeftovers(const std::string &folder, std::string_view prefix,
                        LeftoverForms forms = LeftoverForms::Plain);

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
  int Create(const std::string &folder, std::string_view prefix);
  // Renames the file while the lock still holds; the name becomes `target`. 0 or -errno.
  int RenameTo(const std::string &target);
  // Removes the file under its name and lets go of it.
  void Remove();
  // Lets go of the file, which stays.
  void Release();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string &Path() const { return path_; }

private:
  int fd_ = -1;
  std::string path_;
};

} // namespace sk::files

// Feeds arbitrary bytes as the ".idx" files of a controller folder and scans it: every line of the
// index must lie in the log folder that named it, be one line, and name either a file that is there
// or a name that the conversion refuses (and reports) without opening it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logconv/core/log_folder_scan.h"
#include "tests/fuzz_logconv/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path top, log, startup, index;
};

void Write(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const Tree &MadeTree() {
  static const Tree tree = [] {
    const std::string pattern = sk::test::MakeScratchFolder("fuzz-idx");
    Tree made;
    made.top = fs::path(pattern) / "00012345";
    made.log = made.top / "LOG" / "00000001";
    made.startup = made.top / "STARTUP" / "00000002";
    made.index = fs::path(pattern) / "index";
    fs::create_directories(made.log / "folder");
    fs::create_directories(made.startup);
    for (const char *name : {"a.log", "b.log", "x y.log"}) {
      Write(made.log / name, "log");
    }
    Write(made.startup / "s.log", "log");
    return made;
  }();
  return tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const Tree &tree = MadeTree();
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::size_t split = bytes.find('\0');
  Write(tree.log / "logs.idx", bytes.substr(0, split));
  Write(tree.startup / "s.idx", split == std::string::npos ? std::string() : bytes.substr(split + 1));
  fs::remove(tree.index);
  if (!sk::logconv::SearchIdxFiles(tree.top.string(), tree.index.string())) {
    __builtin_trap(); // both index files were there to read
  }
  std::ifstream index(tree.index, std::ios::binary);
  std::stringstream all;
  all << index.rdbuf();
  const std::string text = all.str();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      __builtin_trap(); // a line without its line end
    }
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.find_first_of("\r\n") != std::string::npos) {
      __builtin_trap(); // one path became more than one line
    }
    const std::string log = tree.log.string() + "/", startup = tree.startup.string() + "/";
    const bool inLog = line.starts_with(log), inStartup = line.starts_with(startup);
    if (!inLog && !inStartup) {
      __builtin_trap(); // a path outside the folder that named it
    }
    const std::string name = line.substr((inLog ? log : startup).size());
    if (sk::logconv::IsPlainFileName(name) && !fs::exists(line)) {
      __builtin_trap(); // a name the conversion would open, of no file that is there
    }
  }
  return 0;
}

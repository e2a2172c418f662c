// tools/check-naming on small trees of its own with the repository's .clang-tidy: each case adds one name
// against the dialect to a clean tree, and the check must name it (or, for a name the dialect allows,
// stay quiet).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

// Its findings and its own complaints alike, in the order it wrote them.
sk::test::ProcessResult CheckNaming(const fs::path &tree, const fs::path &buildDir) {
  // The tree and the build directory are the tool's two arguments. Each run gets two minutes
  // before it counts as failed.
  return sk::test::RunProcess(
      {std::string(SK_SOURCE_DIR) + "/tools/check-naming", tree.string(), buildDir.string()},
      std::chrono::minutes(2), sk::test::ErrorOutput::Merged);
}

using Files = std::vector<std::pair<std::string, std::string>>;

const Files kCleanTree = {
    {"bus/src/port.h", "#pragma once\n"
                       "namespace kvb {\n"
                       "struct Frame {\n  int frameCount = 0;\n};\n"
                       "class Port {\npublic:\n  bool IsOpen() const { return mPortOpen; }\n"
                       "  int SendFrame(int busType);\n"
                       // Names the system's documents give stay as given.
                       "  int sendFrame(const Frame &frame);\n  void KVB_USBEvent();\n"
                       "private:\n  bool mPortOpen = false;\n  int portListLock = 0;\n};\n"
                       "} // namespace kvb\n"},
    {"bus/src/port.cpp", "#include \"bus/src/port.h\"\n"
                         "namespace kvb {\n"
                         "int Port::SendFrame(int busType) { return busType; }\n"
                         "int Port::sendFrame(const Frame &frame) { return frame.frameCount; }\n"
                         "void Port::KVB_USBEvent() {}\n"
                         "} // namespace kvb\n"},
    {"tests/bus/port_test.cpp", "#include \"bus/src/port.h\"\n"
                                "class Fixture {\nprotected:\n  int answers = 0;\n};\n"},
};

// A fresh tree with the repository's dialect and a compilation database for its two sources.
fs::path WriteTree(const fs::path &tree, const Files &added) {
  // The clean tree is written first and the added files second, so an added file with a path
  // already used overwrites the clean one.
  for (const Files &files : {kCleanTree, added}) {
    for (const auto &[path, text] : files) {
      // Paths are nested (bus/src, tests/bus), so their directories must exist before a file can
      // be written.
      fs::create_directories((tree / path).parent_path());
      sk::test::WriteFileBytes(tree / path, text);
    }
  }
  fs::copy_file(fs::path(SK_SOURCE_DIR) / ".clang-tidy", tree / ".clang-tidy");
  // Compilation database entries carry absolute paths, and the -I root in each command lets
  // "#include \"bus/src/port.h\"" resolve from any source.
  const fs::path root = fs::absolute(tree);
  std::string database = "[\n";
  // Only these two sources get compile commands. Headers such as extra.h are reached only through
  // a source that includes them, and other.cpp only when a test inserts its own entry.
  for (const char *source : {"bus/src/port.cpp", "tests/bus/port_test.cpp"}) {
    // The first entry is written when the text is just "[\n" (size 2), so it gets no separator.
    // The second entry finds a size above 2 and is preceded by ",\n".
    database += std::string(database.size() > 2 ? ",\n" : "") + "{\n  \"directory\": \"" + root.string() +
                "\",\n  \"command\": \"c++ -std=c++20 -I" + root.string() + " -c " + source +
                "\",\n  \"file\": \"" + (root / source).string() + "\"\n}";
  }
  fs::create_directories(tree / "build");
  sk::test::WriteFileBytes(tree / "build" / "compile_commands.json", database + "\n]\n");
  // The tests pass this build directory, which holds compile_commands.json, to the tool as its
  // second argument.
  return tree / "build";
}

TEST(CheckNaming, CleanTreePasses) {
  const fs::path build = WriteTree("tree", {});
  const sk::test::ProcessResult run = CheckNaming("tree", build);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The output is compared whole, so any extra line, even a harmless note, fails the clean run.
  EXPECT_EQ(run.out, "check-naming: every name follows the dialect\n");
}

TEST(CheckNaming, NamesEveryNameAgainstTheDialect) {
  struct Case {
    const char *what;
    Files changed;
    std::string expected; // a piece of the output
  };
  // The line:column positions follow the added text. "  int " is 6 characters, so 'count_' starts
  // at 3:7. "static int " is 11 characters, so 'portCount' starts at 1:12. Headers here are
  // checked only because port.cpp is replaced to include them. The file name case needs no
  // include, since file names are checked apart from any unit.
  const Case cases[] = {
      {"a private member with a trailing underscore",
       {{"bus/src/extra.h", "#pragma once\nclass Extra {\n  int count_ = 0;\n};\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "bus/src/extra.h:3:7: error: invalid case style for private member 'count_'"},
      {"a private member without its prefix",
       {{"bus/src/extra.h", "#pragma once\nclass Extra {\n  int count = 0;\n};\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "invalid case style for private member 'count'"},
      {"a protected member without its prefix",
       {{"bus/src/extra.h", "#pragma once\nclass Extra {\nprotected:\n  bool closed = false;\n};\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "invalid case style for protected member 'closed'"},
      {"a camelCase method",
       {{"bus/src/extra.h", "#pragma once\nstruct Extra {\n  void shutDown();\n};\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "invalid case style for method 'shutDown'"},
      {"a camelCase free function in a source",
       {{"bus/src/port.cpp", "static int portCount() { return 0; }\nint Use() { return portCount(); }\n"}},
       "bus/src/port.cpp:1:12: error: invalid case style for function 'portCount'"},
      {"a namespace in PascalCase",
       {{"bus/src/port.cpp", "namespace PortTools {\nint Count() { return 0; }\n} // namespace PortTools\n"}},
       "invalid case style for namespace 'PortTools'"},
      {"an enum in lower case",
       {{"bus/src/extra.h", "#pragma once\nenum class port_state { Open };\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "invalid case style for enum 'port_state'"},
      {"a type alias in lower case",
       {{"bus/src/extra.h", "#pragma once\nusing byte_count = unsigned;\n"},
        {"bus/src/port.cpp", "#include \"bus/src/extra.h\"\n"}},
       "invalid case style for type alias 'byte_count'"},
      {"a source file named in PascalCase",
       {{"bus/src/PortList.h", "#pragma once\n"}},
       "check-naming: file name not lower case with underscores: bus/src/PortList.h"},
  };
  // Each case gets its own directory (tree0, tree1, …), so one case's extra files cannot leak into
  // the next.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tree = "tree" + std::to_string(n++);
    const fs::path build = WriteTree(tree, c.changed);
    const sk::test::ProcessResult run = CheckNaming(tree, build);
    // Exit code 1 means findings. It is distinct from 0 for a clean tree and 2 for a tree that
    // cannot be checked at all.
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  }
}

// Each translation unit that includes a header reports the header's faults; the check names each once.
TEST(CheckNaming, NamesAHeaderFaultOnce) {
  // port.h now declares the faulty method, and both port.cpp and other.cpp include it.
  const fs::path build =
      WriteTree("tree", {{"bus/src/port.h", "#pragma once\nstruct Bad {\n  void shutDown();\n};\n"},
                         {"bus/src/other.cpp", "#include \"bus/src/port.h\"\n"},
                         {"bus/src/port.cpp", "#include \"bus/src/port.h\"\n"}});
  // WriteTree's database lists only port.cpp and port_test.cpp. other.cpp's entry goes just before
  // the closing ']' found by rfind, with a leading comma because the array is not empty.
  std::string database = sk::test::ReadFileBytes(build / "compile_commands.json");
  const fs::path root = fs::absolute("tree");
  database.insert(database.rfind(']'), ",{\"directory\": \"" + root.string() +
                                           "\", \"command\": \"c++ -std=c++20 -I" + root.string() +
                                           " -c bus/src/other.cpp\", \"file\": \"" +
                                           (root / "bus/src/other.cpp").string() + "\"}\n");
  sk::test::WriteFileBytes(build / "compile_commands.json", database);
  const sk::test::ProcessResult run = CheckNaming("tree", build);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  // A second search starting one character past the first match must find nothing. One report
  // despite two including units proves the finding was merged.
  const auto first = run.out.find("'shutDown'");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("'shutDown'", first + 1), std::string::npos) << run.out;
}

// Units with one compile command are checked together as one unit that includes them; where they cannot
// be (two define the same local name), in parts. Either way each names its own faults where they are.
TEST(CheckNaming, UnitsCheckedTogetherNameTheirOwnFaults) {
  struct Case {
    const char *what;
    const char *otherHelper; // other.cpp's local function, beside port.cpp's portCount
    bool apart;
  };
  // Distinct helper names (portCount, lineCount) let both units be combined into one. A second
  // static portCount would be defined twice in a combined unit, so that case must fall back to
  // checking the units in parts.
  const Case cases[] = {
      {"together", "lineCount", false},
      {"the same local name in both: apart", "portCount", true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tree = "tree" + std::to_string(n++);
    const std::string other = c.otherHelper;
    // Both sources get a camelCase static helper. other.cpp also gets a lower-case class on its
    // third line, at column 7 after "class ".
    const fs::path build = WriteTree(
        tree, {{"bus/src/port.cpp",
                "static int portCount() { return 0; }\nint UsePort() { return portCount(); }\n"},
               {"bus/src/other.cpp", "static int " + other + "() { return 1; }\nint UseOther() { return " +
                                         other + "(); }\nclass other_thing {};\n"}});
    // other.cpp compiled as port.cpp is: the same command but for the file.
    std::string database = sk::test::ReadFileBytes(build / "compile_commands.json");
    const fs::path root = fs::absolute(tree);
    // The inserted entry repeats port.cpp's command, relative -c path included, with only the file
    // changed. Identical commands are what make the two units candidates for combining.
    database.insert(database.rfind(']'), ",\n{\n  \"directory\": \"" + root.string() +
                                             "\",\n  \"command\": \"c++ -std=c++20 -I" + root.string() +
                                             " -c bus/src/other.cpp\",\n  \"file\": \"" +
                                             (root / "bus/src/other.cpp").string() + "\"\n}\n");
    sk::test::WriteFileBytes(build / "compile_commands.json", database);
    const sk::test::ProcessResult run = CheckNaming(tree, build);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // In both cases each finding is reported in its own file's coordinates, even when the units
    // were checked as one.
    EXPECT_NE(run.out.find("bus/src/port.cpp:1:12: error: invalid case style for function 'portCount'"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("bus/src/other.cpp:1:12: error: invalid case style for function '" + other + "'"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("bus/src/other.cpp:3:7: error: invalid case style for class 'other_thing'"),
              std::string::npos)
        << run.out;
    // A combined unit that failed to compile would show clang-diagnostic-error. That must not
    // happen, not even in the duplicate-name case.
    EXPECT_EQ(run.out.find("clang-diagnostic-error"), std::string::npos) << run.out;
    // The note "checked in parts" appears exactly in the case that cannot be combined, and in no
    // other.
    EXPECT_EQ(run.out.find("checked in parts") != std::string::npos, c.apart) << run.out;
  }
}

// The tests and benchmarks are left out of the identifier check (their file names are not).
TEST(CheckNaming, LeavesTheTestsOut) {
  // The same faults that fail under bus/src (a trailing underscore, a camelCase method) must pass
  // in tests/.
  const fs::path build = WriteTree(
      "tree", {{"tests/bus/port_test.cpp", "class Fixture {\n  int count_ = 0;\n  void shutDown();\n};\n"}});
  const sk::test::ProcessResult run = CheckNaming("tree", build);
  EXPECT_EQ(run.exitCode, 0) << run.out;
}

// A tree built by ninja, so that the check knows what each unit read and keeps its findings in a cache:
// bus/src/port.cpp including bus/src/port.h, with the header's text given.
fs::path WriteBuiltTree(const fs::path &tree, const std::string &header) {
  // The tree has a single unit: port.cpp, whose only line includes the given header.
  const fs::path build =
      WriteTree(tree, {{"bus/src/port.h", header}, {"bus/src/port.cpp", "#include \"bus/src/port.h\"\n"}});
  const fs::path root = fs::absolute(tree);
  // The ninja rule and the database entry share this command, so the unit the check sees is the
  // one ninja built.
  const std::string compile = "c++ -std=c++20 -I" + root.string();
  // With deps = gcc and a depfile, ninja records the headers each object read. Here that is port.h
  // for port.o.
  sk::test::WriteFileBytes(build / "build.ninja", "rule cxx\n  command = " + compile +
                                                      " -MD -MF $out.d -o $out -c $in\n  deps = gcc\n"
                                                      "  depfile = $out.d\n"
                                                      "build port.o: cxx " +
                                                      (root / "bus/src/port.cpp").string() + "\n");
  // The database is overwritten with one entry, run from the build directory with port.o as
  // output. port_test.cpp therefore drops out of this tree's check.
  sk::test::WriteFileBytes(build / "compile_commands.json",
                           "[\n{\n  \"directory\": \"" + fs::absolute(build).string() +
                               "\",\n  \"command\": \"" + compile + " -o port.o -c " +
                               (root / "bus/src/port.cpp").string() + "\",\n  \"file\": \"" +
                               (root / "bus/src/port.cpp").string() + "\"\n}\n]\n");
  // A failed ninja build is reported, but the build directory is still returned.
  const sk::test::ProcessResult ninja = sk::test::RunProcess(
      {"ninja", "-C", build.string()}, std::chrono::minutes(1), sk::test::ErrorOutput::Merged);
  EXPECT_EQ(ninja.exitCode, 0) << ninja.out;
  return build;
}

// Findings come from the cache only while nothing the unit reads has changed: a changed header is checked
// again, also when it now includes a header the last build never saw.
TEST(CheckNaming, CachedFindingsFollowEveryFileAUnitReads) {
  const fs::path build = WriteBuiltTree("tree", "#pragma once\nstruct Bad {\n  void shutDown();\n};\n");
  // An absolute cache path stays the same however the tool changes directory.
  const fs::path cache = fs::absolute("cache");
  // env sets SK_NAMING_CACHE for the tool's process only.
  const auto check = [&] {
    return sk::test::RunProcess({"env", "SK_NAMING_CACHE=" + cache.string(),
                                 std::string(SK_SOURCE_DIR) + "/tools/check-naming", "tree", build.string()},
                                std::chrono::minutes(2), sk::test::ErrorOutput::Merged);
  };
  // The cached-findings message names 1 group here, since port.cpp is the only unit.
  const std::string fromCache = "the findings of 1 groups of translation units from";
  struct Step {
    const char *what;
    std::string header; // port.h from this step on; empty: unchanged
    int exitCode;
    std::string named; // a piece of the output, or empty when the check passes
    bool fromTheCache;
  };
  // Trace of the steps. The first run has no cache and finds 'shutDown'. The second reads the same
  // files and reuses the findings. The fixed header is read again and passes. The unchanged fix is
  // reused. In the last step port.h starts including extra.h, so the unit must be checked again
  // and 'count_' reported.
  const Step steps[] = {
      {"first run", "", 1, "'shutDown'", false},
      {"nothing changed", "", 1, "'shutDown'", true},
      {"the header fixed", "#pragma once\nstruct Bad {\n  void ShutDown();\n};\n", 0, "", false},
      {"the header fixed, again", "", 0, "", true},
      {"a new header included", "#pragma once\n#include \"bus/src/extra.h\"\n", 1, "'count_'", false},
  };
  // extra.h exists from the start but is included only in the last step. ninja is not run again,
  // so the recorded dependencies never list it.
  sk::test::WriteFileBytes("tree/bus/src/extra.h", "#pragma once\nclass Extra {\n  int count_ = 0;\n};\n");
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    // An empty header leaves port.h as the previous step wrote it.
    if (!step.header.empty()) {
      sk::test::WriteFileBytes("tree/bus/src/port.h", step.header);
    }
    const sk::test::ProcessResult run = check();
    EXPECT_EQ(run.exitCode, step.exitCode) << run.out;
    // An empty expected piece means the step checks the exit code only.
    if (!step.named.empty()) {
      EXPECT_NE(run.out.find(step.named), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find(fromCache) != std::string::npos, step.fromTheCache) << run.out;
  }
}

// The tree is complete except for the database.
TEST(CheckNaming, WithoutACompilationDatabaseItCannotCheck) {
  const fs::path build = WriteTree("tree", {});
  fs::remove(build / "compile_commands.json");
  const sk::test::ProcessResult run = CheckNaming("tree", build);
  // Exit code 2 separates "cannot check" from findings (1), and the message must name the missing
  // file.
  EXPECT_EQ(run.exitCode, 2) << run.out;
  EXPECT_NE(run.out.find("compile_commands.json"), std::string::npos) << run.out;
}

} // namespace

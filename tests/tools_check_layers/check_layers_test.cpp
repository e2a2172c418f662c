// tools/check-layers on small trees of its own: each case adds one arrow to a tree whose includes and
// links all run downward, and the check must name it (or, for an arrow the layers allow, stay quiet).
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
sk::test::ProcessResult CheckLayers(const fs::path &tree) {
  return sk::test::RunProcess({std::string(SK_SOURCE_DIR) + "/tools/check-layers", tree.string()},
                              std::chrono::minutes(2), sk::test::ErrorOutput::Merged);
}

// (path, text) pairs; a text is appended, so a case can add a line to a file of the clean tree.
using Files = std::vector<std::pair<std::string, std::string>>;

void Write(const fs::path &tree, const Files &files) {
  for (const auto &[path, text] : files) {
    fs::create_directories((tree / path).parent_path());
    const std::string before = fs::exists(tree / path) ? sk::test::ReadFileBytes(tree / path) : "";
    sk::test::WriteFileBytes(tree / path, before + text);
  }
}

// Every room, the bus library's public header, a test suite and a benchmark that reach down into all of
// them, and the libraries that follow the includes.
const Files kCleanTree = {
    {"platform/events/loop.h", "#pragma once\n#include <string>\n#include \"kvb_vov2.h\"\n"},
    {"platform/events/loop.cpp", "#include \"platform/events/loop.h\"\n"},
    {"bus/include/kvb_vov2.h", "#pragma once\n"},
    {"bus/src/port.cpp", "#include \"platform/events/loop.h\"\n#include \"kvb_vov2.h\"\n"},
    {"state/main_state.h", "#pragma once\n#include <atomic>\n"},
    {"protocol/ctr_data.h", "#pragma once\n#include \"state/main_state.h\"\n"},
    {"protocol/ctr_data.cpp", "#include \"protocol/ctr_data.h\"\n#include \"generated_by_the_build.h\"\n"},
    {"timeswitch/core/store.h", "#pragma once\n#include \"protocol/ctr_data.h\"\n"},
    {"logconv/core/reader.h", "#pragma once\n#include \"protocol/ctr_data.h\"\n"},
    {"sim/controller/responder.h",
     "#pragma once\n#include \"platform/events/loop.h\"\n#include \"kvb_vov2.h\"\n"},
    {"shell/core/startup.h", "#pragma once\n#include \"timeswitch/core/store.h\"\n"},
    {"shell/gui/window.cpp", "#include \"shell/core/startup.h\"\n#include \"logconv/core/reader.h\"\n"},
    {"tests/common/support.h", "#pragma once\n"},
    {"tests/shell/window_test.cpp",
     "#include \"shell/core/startup.h\"\n#include \"tests/common/support.h\"\n"},
    {"bench/window/bench.cpp", "#include \"tests/common/support.h\"\n#include \"shell/core/startup.h\"\n"},
    {"platform/CMakeLists.txt", "sk_library(platform_events ${CMAKE_CURRENT_SOURCE_DIR}/events\n"
                                "           DEPS kvb_vov2_headers) # the public header only\n"},
    {"bus/CMakeLists.txt",
     "add_library(kvb_vov2_headers INTERFACE)\n"
     "target_include_directories(kvb_vov2_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)\n"
     "sk_library(kvb_bus_core ${CMAKE_CURRENT_SOURCE_DIR}/src DEPS kvb_vov2_headers platform_events)\n"},
    {"state/CMakeLists.txt", "sk_library(state ${CMAKE_CURRENT_SOURCE_DIR})\n"},
    {"protocol/CMakeLists.txt",
     "sk_library(protocol ${CMAKE_CURRENT_SOURCE_DIR} DEPS state kvb_vov2_headers)\n"},
    {"timeswitch/CMakeLists.txt",
     "sk_library(timeswitch_core ${CMAKE_CURRENT_SOURCE_DIR}/core DEPS protocol)\n"},
    {"shell/CMakeLists.txt",
     "sk_library(shell_core ${CMAKE_CURRENT_SOURCE_DIR}/core DEPS timeswitch_core)\n"
     "if(SK_WITH_QT)\n"
     "  sk_library(shell_gui ${CMAKE_CURRENT_SOURCE_DIR}/gui AUTOMOC DEPS shell_core)\n"
     "endif()\n"
     "add_executable(Servicekit ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)\n"
     "target_link_libraries(Servicekit PRIVATE shell_gui Threads::Threads)\n"},
    {"sim/CMakeLists.txt",
     "sk_library(sim_controller ${CMAKE_CURRENT_SOURCE_DIR}/controller DEPS platform_events)\n"},
    {"tests/shell/CMakeLists.txt", "sk_test_suite(shell LIBS shell_gui Qt6::Widgets LABELS asan)\n"},
    {"bench/window/CMakeLists.txt", "add_executable(bench_window bench.cpp)\n"
                                    "target_link_libraries(bench_window PRIVATE shell_gui)\n"},
};

TEST(CheckLayers, CleanTreePasses) {
  Write("tree", kCleanTree);
  const sk::test::ProcessResult run = CheckLayers("tree");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "check-layers: every include and link runs downward, no circles\n");
}

TEST(CheckLayers, NamesEveryArrowAgainstTheLayers) {
  struct Case {
    const char *what;
    Files added;
    std::string expected; // a line of the output
  };
  const Case cases[] = {
      {"the protocol includes the shell",
       {{"protocol/ctr_data.cpp", "#include \"shell/core/startup.h\"\n"}},
       "protocol/ctr_data.cpp (protocol/, layer 2) includes shell/core/startup.h (shell/, layer 4)"},
      {"the shared state includes the protocol",
       {{"state/main_state.h", "#include \"protocol/ctr_data.h\"\n"}},
       "state/main_state.h (state/, layer 1) includes protocol/ctr_data.h (protocol/, layer 2)"},
      {"two rooms of one layer: the state includes the bus",
       {{"state/main_state.h", "#include \"bus/src/port.cpp\"\n"}},
       "state/main_state.h (state/, layer 1) includes bus/src/port.cpp (bus/, layer 1)"},
      {"two tabs include each other's rooms",
       {{"timeswitch/core/store.h", "#include \"logconv/core/reader.h\"\n"}},
       "timeswitch/core/store.h (timeswitch/, layer 3) includes logconv/core/reader.h (logconv/, layer 3)"},
      {"the platform reaches the shell by a relative path",
       {{"platform/events/loop.cpp", "#include \"../../shell/core/startup.h\"\n"}},
       "platform/events/loop.cpp (platform/, layer 0) includes ../../shell/core/startup.h (shell/, layer 4)"},
      {"an include in angle brackets",
       {{"protocol/ctr_data.cpp", "#  include <shell/core/startup.h>\n"}},
       "protocol/ctr_data.cpp (protocol/, layer 2) includes shell/core/startup.h (shell/, layer 4)"},
      {"a library of the product includes a test helper",
       {{"shell/core/startup.h", "#include \"tests/common/support.h\"\n"}},
       "shell/core/startup.h (shell/, layer 4) includes tests/common/support.h (tests/, layer 5)"},
      {"a lower library links a higher one",
       {{"protocol/CMakeLists.txt", "target_link_libraries(protocol PUBLIC\n  shell_core)\n"}},
       "protocol/CMakeLists.txt: protocol (protocol/, layer 2) links shell_core (shell/, layer 4)"},
      {"a library's DEPS over two lines",
       {{"state/CMakeLists.txt", "sk_library(state_extra ${CMAKE_CURRENT_SOURCE_DIR}/extra\n"
                                 "           DEPS platform_events\n           protocol)\n"}},
       "state/CMakeLists.txt: state_extra (state/, layer 1) links protocol (protocol/, layer 2)"},
      {"two folders of one room include each other",
       {{"shell/core/startup.h", "#include \"shell/gui/window.cpp\"\n"}},
       "circle shell/"},
      {"the simulator uses the bus library's own codec",
       {{"sim/controller/responder.h", "#include \"bus/src/port.cpp\"\n"}},
       "sim/controller/responder.h (sim/) includes bus/src/port.cpp (bus/src/, kept apart from sim/)"},
      {"the simulator reads files with the protocol's reader",
       {{"sim/controller/responder.h", "#include <protocol/ctr_data.h>\n"}},
       "sim/controller/responder.h (sim/) includes protocol/ctr_data.h (protocol/, kept apart from sim/)"},
      {"the simulator links the bus library's classes",
       {{"sim/CMakeLists.txt", "add_executable(kvb-sim ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)\n"
                               "target_link_libraries(kvb-sim PRIVATE kvb_bus_core)\n"}},
       "sim/CMakeLists.txt: kvb-sim (sim/) links kvb_bus_core (bus/src/, kept apart from sim/)"},
      {"the simulator links the protocol",
       {{"sim/CMakeLists.txt", "sk_library(sim_wire ${CMAKE_CURRENT_SOURCE_DIR}/wire DEPS protocol)\n"}},
       "sim/CMakeLists.txt: sim_wire (sim/) links protocol (protocol/, kept apart from sim/)"},
      {"a source in a folder that has no layer",
       {{"scripts/helper.cpp", "#include \"protocol/ctr_data.h\"\n"}},
       "scripts/helper.cpp: the room scripts/ has no layer (tools/check-layers)"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tree = "tree" + std::to_string(n++);
    Write(tree, kCleanTree);
    Write(tree, c.added);
    const sk::test::ProcessResult run = CheckLayers(tree);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("check-layers: " + c.expected), std::string::npos) << run.out;
  }
}

// An upward arrow closes a circle of rooms; it is named once, though both the graph of the rooms and the
// graph of their folders find it when the rooms have no folders.
TEST(CheckLayers, NamesACircleOfRoomsOnce) {
  Write("tree", kCleanTree);
  Write("tree", {{"state/main_state.h", "#include \"protocol/ctr_data.h\"\n"}});
  const sk::test::ProcessResult run = CheckLayers("tree");
  EXPECT_EQ(run.exitCode, 1);
  const auto first = run.out.find("check-layers: circle ");
  ASSERT_NE(first, std::string::npos) << run.out;
  const std::string circle = run.out.substr(first, run.out.find('\n', first) - first);
  EXPECT_TRUE(circle.starts_with("check-layers: circle state -> protocol -> state (") ||
              circle.starts_with("check-layers: circle protocol -> state -> protocol ("))
      << circle;
  EXPECT_EQ(run.out.find("check-layers: circle ", first + 1), std::string::npos) << run.out;
}

// What the layers allow: the tests and benchmarks reach every room (a test holds the simulator and the
// bus library side by side), every room reaches the bus library's public header, test suites link any
// library, and includes of files that are not in the tree
// (system headers, generated files) are none of the check's business.
TEST(CheckLayers, TopRoomsAndThePublicHeaderReachEverywhere) {
  Write("tree", kCleanTree);
  Write("tree",
        {{"tests/shell/window_test.cpp", "#include \"platform/events/loop.h\"\n#include <gtest/gtest.h>\n"},
         {"tests/shell/CMakeLists.txt", "target_link_libraries(test_shell PRIVATE kvb_bus_core state)\n"},
         {"tests/sim/codec_test.cpp",
          "#include \"sim/controller/responder.h\"\n#include \"bus/src/port.cpp\"\n"},
         {"bench/window/bench.cpp", "#include \"bus/src/port.cpp\"\n#include <QWidget>\n"},
         {"state/main_state.h", "#include <kvb_vov2.h>\n#include \"missing/nowhere.h\"\n"}});
  const sk::test::ProcessResult run = CheckLayers("tree");
  EXPECT_EQ(run.exitCode, 0) << run.out;
}

} // namespace

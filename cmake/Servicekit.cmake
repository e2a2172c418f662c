# Small helpers so that a module is a folder: every .cpp in it is compiled, and adding a file never
# needs an edit of a CMakeLists.

# sk_library(<target> <folder> [AUTOMOC] [DEPS <targets...>])
# A static library of the folder's sources, or an interface library while it has none yet.
function(sk_library target folder)
  cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  if(sources)
    if(ARG_AUTOMOC)
      file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
      list(APPEND sources ${headers})
    endif()
    add_library(${target} STATIC ${sources})
    if(ARG_AUTOMOC)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# The test suites that a sanitizer or fuzz build runs; other builds run all.
add_custom_target(sk_sanitized_tests)

# The suites know the source and build folders from a header of their own instead of the command line:
# ccache then shares the objects of the many tests that never use them between clones in other folders
# (CI's fresh clone takes them from an earlier run's cache).
set(SK_TEST_DIRS_HEADER ${PROJECT_BINARY_DIR}/sk_test_dirs.h)
file(CONFIGURE OUTPUT ${SK_TEST_DIRS_HEADER}
     CONTENT "#pragma once\n#define SK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"\n#define SK_BINARY_DIR \"${PROJECT_BINARY_DIR}\"\n")

# sk_test_suite(<name> LIBS <targets...> [LABELS <labels...>] [LAUNCHER <command...>])
# One GoogleTest executable of tests/<name>/*_test.cpp. Each test process runs in a temporary folder
# of its own (tests/common/test_main.cpp). LABELS "asan" and "tsan" add the suite to those builds.
# LAUNCHER runs each test process through a command (the real-display suite's X server); TIMEOUT
# is each test's limit in seconds (300 unless given).
function(sk_test_suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS;LAUNCHER" ${ARGN})
  if(SANITIZE STREQUAL "address" AND NOT "asan" IN_LIST ARG_LABELS)
    return()
  endif()
  if(SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST ARG_LABELS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} sk_test_main GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE -include ${SK_TEST_DIRS_HEADER})
  add_dependencies(sk_sanitized_tests ${target})
  if(ARG_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  # tools/run-whole runs each suite as one process too: a test that passes only alone shows there.
  list(JOIN ARG_LAUNCHER "\t" launcher)
  if(launcher)
    string(APPEND launcher "\t")
  endif()
  set_property(GLOBAL APPEND PROPERTY SK_TEST_BINARIES "${launcher}$<TARGET_FILE:${target}>")
  # Each test is labelled with its suite. A sanitizer build holds only the suites made for it, so it
  # runs all it has.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target} PROPERTIES LABELS ${name} TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
endfunction()

# sk_fuzz_target(<name> <source> LIBS <targets...> [SECONDS <n>] [CORPUS <folder>])
# A libFuzzer target, built and run (briefly, as a test labelled "fuzz") only in the address-sanitizer
# tree with SK_FUZZ. The seed corpus in the tree is read, never written: what the run finds goes to a
# folder of the build.
function(sk_fuzz_target name source)
  cmake_parse_arguments(ARG "" "SECONDS;CORPUS" "LIBS" ${ARGN})
  if(NOT SK_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(sk_sanitized_tests ${name})
  set(corpus)
  if(ARG_CORPUS)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_found)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_found ${ARG_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
endfunction()

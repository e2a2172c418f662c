#pragma once
// Shared helpers of the test suites.
#include <filesystem>
#include <string>

namespace sk::test {

// The temporary folder that this test process runs in (its current directory at start).
const std::filesystem::path &TestFolder();

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path &path);

// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::filesystem::path &path, const std::string &bytes);

} // namespace sk::test

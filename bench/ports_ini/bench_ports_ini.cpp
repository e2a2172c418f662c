// KVB_PORTS.ini of 25,000 to 200,000 [PORTS] lines: the time of one parse and the lines per second, and
// the time of the whole port scan that the library makes at start-up and at each plug event (the file
// read as a file, this machine's tty devices enumerated and every line named against them).
// Usage: bench_ports_ini [largest line count] (default 200000).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ports/ports_ini.h"
#include "platform/ports/system_port_scanner.h"
#include "platform/ports/udev_tty_enumerator.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  const long largest = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("bench_ports_ini_" + std::to_string(getpid()) + ".ini");
  for (long lines = largest / 8; lines <= largest && lines > 0; lines *= 2) {
    std::string text = "[PORTS]\r\n";
    for (long i = 0; i < lines; ++i) {
      text += "COM" + std::to_string(100 + i) + "=/dev/pts/" + std::to_string(i) + "\r\n";
    }
    auto start = std::chrono::steady_clock::now();
    const auto ini = sk::ports::ParsePortsIni(text);
    const double parse = SecondsSince(start);

    std::ofstream(file, std::ios::binary) << text;
    sk::ports::SystemPortScanner scanner(sk::ports::EnumerateTtyDevices, file);
    start = std::chrono::steady_clock::now();
    const auto scan = scanner.Scan();
    const double whole = SecondsSince(start);
    std::printf("%7ld lines: parse %8.3f s, %10.0f lines/s (%zu entries); scan %8.3f s, %10.0f lines/s "
                "(%zu ports%s)\n",
                lines, parse, lines / parse, ini.entries.size(), whole, lines / whole, scan.ports.size(),
                scan.failure ? ", failed" : "");
  }
  std::filesystem::remove(file);
  return 0;
}

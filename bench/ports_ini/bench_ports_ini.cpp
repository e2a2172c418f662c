// KVB_PORTS.ini of 25,000 to 200,000 [PORTS] lines: the time of one parse and the lines per second.
// Usage: bench_ports_ini [largest line count] (default 200000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ports/ports_ini.h"

int main(int argc, char **argv) {
  const long largest = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
  for (long lines = largest / 8; lines <= largest && lines > 0; lines *= 2) {
    std::string text = "[PORTS]\r\n";
    for (long i = 0; i < lines; ++i) {
      text += "COM" + std::to_string(100 + i) + "=/dev/pts/" + std::to_string(i) + "\r\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const auto ini = sk::ports::ParsePortsIni(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%7ld lines: %8.3f s, %10.0f lines/s (%zu entries)\n", lines, seconds, lines / seconds,
                ini.entries.size());
  }
  return 0;
}

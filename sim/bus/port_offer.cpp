/*
 * Adds and removes "name=path" entries in the [PORTS] section of an INI-style file. Each call
 * reads every line, edits them in memory with RemoveEntries and writes them back through a
 * temporary file that is renamed over the original. Errors come back as text, and an empty string
 * means success.
 */
#include "sim/bus/port_offer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/text/text.h"

namespace sim {
namespace {

using sk::text::EqualsIgnoringCase;
using sk::text::Trim;

bool IsPortsHeader(std::string_view line) {
  line = Trim(line);
  // The test ignores case and spaces inside the brackets, so "[ ports ]" counts.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
         EqualsIgnoringCase(Trim(line.substr(1, line.size() - 2)), "PORTS");
}

bool IsHeader(std::string_view line) {
  line = Trim(line);
  // Any line starting with '[' ends the current section, even without a closing ']'.
  return !line.empty() && line.front() == '[';
}

struct Entry {
  std::string_view name;
  std::string_view path;
};

std::optional<Entry> EntryOf(std::string_view line) {
  line = Trim(line);
  const auto equals = line.find('=');
  // Comment lines starting with ';' or '#' are not entries, and neither are lines without '='.
  if (line.empty() || line.front() == ';' || line.front() == '#' || equals == std::string_view::npos) {
    return std::nullopt;
  }
  // Both views point into the line's text, so they are valid only until that line is erased.
  // RemoveEntries calls match before it erases.
  return Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string ReadLines(const std::filesystem::path &file, std::vector<std::string> &lines) {
  std::error_code ignored;
  // A missing file reads as no lines and no error, so OfferPort can create it.
  if (!std::filesystem::exists(file, ignored)) {
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return file.string() + ": " + std::strerror(errno);
  }
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return in.bad() ? file.string() + ": read failed" : std::string();
}

std::string WriteLines(const std::filesystem::path &file, const std::vector<std::string> &lines) {
  // The process id in the temporary name keeps two processes from writing the same temporary file.
  // The rename then swaps in the complete file at once.
  const std::filesystem::path temporary = file.string() + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const auto &line : lines) {
      out << line << '\n';
    }
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return temporary.string() + ": write failed";
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return file.string() + ": " + error.message();
  }
  return {};
}

// Removes the [PORTS] entries that match; returns where the first of them stood (or the end of the
// section, or none when the file has no such section).
std::optional<size_t> RemoveEntries(std::vector<std::string> &lines,
                                    const std::function<bool(Entry)> &match) {
  std::optional<size_t> place;
  bool inPorts = false;
  for (size_t i = 0; i < lines.size();) {
    if (IsHeader(lines[i])) {
      if (inPorts && !place) {
        place = i;
      }
      inPorts = IsPortsHeader(lines[i]);
      ++i;
      continue;
    }
    const auto entry = inPorts ? EntryOf(lines[i]) : std::nullopt;
    if (entry && match(*entry)) {
      if (!place) {
        place = i;
      }
      // The index stays put after the erase, because the following line has moved into this slot.
      lines.erase(lines.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }
  // When [PORTS] is the last section and nothing was removed, the place is the end of the file.
  // For example, with "[PORTS]", "a=x", "[X]" and no match, the place is 2, just before "[X]".
  if (inPorts && !place) {
    place = lines.size();
  }
  return place;
}

} // namespace

std::string OfferPort(const std::filesystem::path &iniFile, const std::string &name,
                      const std::string &path) {
  std::vector<std::string> lines;
  if (auto error = ReadLines(iniFile, lines); !error.empty()) {
    return error;
  }
  auto place = RemoveEntries(
      lines, [&](Entry entry) { return EqualsIgnoringCase(entry.name, name) || entry.path == path; });
  if (!place) {
    // Without a section, a new one is appended and the entry goes straight below it.
    lines.emplace_back("[PORTS]");
    place = lines.size();
  }
  lines.insert(lines.begin() + static_cast<long>(*place), name + "=" + path);
  return WriteLines(iniFile, lines);
}

std::string WithdrawPort(const std::filesystem::path &iniFile, const std::string &name,
                         const std::string &path) {
  std::vector<std::string> lines;
  if (auto error = ReadLines(iniFile, lines); !error.empty()) {
    return error;
  }
  const size_t before = lines.size();
  RemoveEntries(lines,
                [&](Entry entry) { return EqualsIgnoringCase(entry.name, name) && entry.path == path; });
  // When nothing was removed, including when the file does not exist, the file is left as it is.
  return lines.size() == before ? std::string() : WriteLines(iniFile, lines);
}

} // namespace sim

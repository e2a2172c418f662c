#include "platform/ports/ports_ini.h"

#include <cerrno>
#include <string>
#include <unordered_set>

#include "platform/files/regular_file.h"

namespace sk::ports {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

PortsIni ParsePortsIni(std::string_view text) {
  PortsIni result;
  std::unordered_set<std::string_view> names; // views into the caller's text
  std::unordered_set<std::string_view> paths;
  bool inPorts = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;

    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    const auto problem = [&](const char *why) {
      result.problems.push_back("line " + std::to_string(lineNumber) + ": " + why);
    };
    if (line.front() == '[') {
      if (line.back() != ']') {
        problem("section header without ']'");
        inPorts = false;
        continue;
      }
      inPorts = EqualsIgnoringCase(Trim(line.substr(1, line.size() - 2)), "PORTS");
      continue;
    }
    if (!inPorts) {
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem("no '=' in the line");
      continue;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view path = Trim(line.substr(equals + 1));
    if (name.empty() || path.empty()) {
      problem("port name or device path missing");
      continue;
    }
    // Sets, not a walk over the entries so far: a long file stays linear.
    if (names.contains(name) || paths.contains(path)) {
      problem("port name or device path given twice");
      continue;
    }
    names.emplace(name);
    paths.emplace(path);
    result.entries.push_back({std::string(name), std::string(path)});
  }
  return result;
}

std::optional<PortsIni> ReadPortsIni(const std::filesystem::path &path, std::string *error) {
  std::string text;
  const int result = sk::files::ReadRegularFile(path.string(), text);
  if (result == -ENOENT) {
    return PortsIni{};
  }
  if (result != 0) {
    if (error != nullptr) {
      *error = path.string() + " cannot be read: " + sk::files::ReadErrorText(result);
    }
    return std::nullopt;
  }
  return ParsePortsIni(text);
}

} // namespace sk::ports

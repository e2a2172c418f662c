#include "platform/ports/ports_ini.h"

#include <ini.h>

#include <cerrno>
#include <string>
#include <unordered_set>

#include "platform/files/regular_file.h"
#include "platform/text/text.h"

namespace sk::ports {
namespace {

using text::Trim;

bool IsPortsSection(std::string_view section) {
  return text::EqualsIgnoringCase(section, "PORTS");
}

// inih reads the file line by line through this reader, which numbers the lines, hands each over
// without its indentation (no line continues the one before) and tells apart what inih passes over in
// silence: a broken section header ends the section, a line of [PORTS] without a value is a problem.
struct ParseState {
  std::string_view rest;
  int lineNumber = 0;
  bool inPorts = false;
  bool pendingContent = false; // the line handed over last is a key line of [PORTS] not yet seen
  PortsIni result;
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> paths;

  void Problem(int line, const char *why) {
    result.problems.push_back("line " + std::to_string(line) + ": " + why);
  }
  void CloseLine() {
    if (pendingContent) {
      Problem(lineNumber, "no '=' in the line");
      pendingContent = false;
    }
  }
};

char *ReadLine(char *buffer, int size, void *stream) {
  auto &state = *static_cast<ParseState *>(stream);
  state.CloseLine();
  if (state.rest.empty()) {
    return nullptr;
  }
  const auto end = state.rest.find('\n');
  const std::string_view raw = state.rest.substr(0, end);
  state.rest = end == std::string_view::npos ? std::string_view{} : state.rest.substr(end + 1);
  ++state.lineNumber;

  std::string_view line = raw;
  if (state.lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) {
    line.remove_prefix(3); // a UTF-8 byte-order mark
  }
  line = Trim(line);
  const bool comment = !line.empty() && (line.front() == ';' || line.front() == '#');
  if (!line.empty() && line.front() == '[') {
    if (line.back() != ']') {
      state.Problem(state.lineNumber, "section header without ']'");
      line = "[]"; // ends the section for inih too
      state.inPorts = false;
    } else {
      state.inPorts = IsPortsSection(Trim(line.substr(1, line.size() - 2)));
    }
  } else if (!line.empty() && !comment && state.inPorts) {
    state.pendingContent = true;
  }
  if (line.size() + 2 > static_cast<std::size_t>(size)) {
    state.Problem(state.lineNumber, "line too long");
    state.pendingContent = false;
    line = {};
  }
  line.copy(buffer, line.size());
  buffer[line.size()] = '\n';
  buffer[line.size() + 1] = '\0';
  return buffer;
}

int TakeEntry(void *user, const char *section, const char *name, const char *value) {
  auto &state = *static_cast<ParseState *>(user);
  state.pendingContent = false;
  if (!IsPortsSection(section) || !state.inPorts) {
    return 1;
  }
  const std::string key(Trim(name));
  const std::string path(Trim(value != nullptr ? value : ""));
  if (key.empty() || path.empty()) {
    state.Problem(state.lineNumber, "port name or device path missing");
  } else if (state.names.contains(key) || state.paths.contains(path)) {
    state.Problem(state.lineNumber, "port name or device path given twice");
  } else {
    state.names.insert(key);
    state.paths.insert(path);
    state.result.entries.push_back({key, path});
  }
  return 1;
}

} // namespace

PortsIni ParsePortsIni(std::string_view text) {
  ParseState state;
  state.rest = text;
  ini_parse_stream(ReadLine, &state, TakeEntry, &state);
  state.CloseLine();
  return std::move(state.result);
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

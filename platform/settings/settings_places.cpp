/*
 * Works out the folders that settings, state and trace files use. HomeFolder and XdgFolder resolve
 * the XDG base folders and add the program's own subfolder. SettingsPlaces lists the candidate
 * paths in search order, and FindSettingsFile returns the first of them that exists. TraceFolder
 * prefers the working directory and otherwise falls back to the state folder, which it creates
 * when missing. Nothing is cached, so each call reads the environment again.
 */
#include "platform/settings/settings_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace sk::settings {
namespace {

constexpr const char *kProgramFolder = "servicekit";

std::filesystem::path HomeFolder() {
  // Only an absolute HOME is taken; an empty or relative one falls through to the password
  // database entry for the real user id.
  if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return home;
  }
  if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  // The empty path means no home is known, and callers treat empty as no folder at all.
  return {};
}

// The variable when it holds an absolute path (relative ones are invalid and ignored), else the
// default below the home folder.
std::filesystem::path XdgFolder(const char *variable, const char *defaultBelowHome) {
  if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value) / kProgramFolder;
  }
  const std::filesystem::path home = HomeFolder();
  // Example: with XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/servicekit;
  // with no home the empty path is passed on rather than a relative folder.
  return home.empty() ? home : home / defaultBelowHome / kProgramFolder;
}

} // namespace

std::filesystem::path UserConfigFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path UserStateFolder() {
  return XdgFolder("XDG_STATE_HOME", ".local/state");
}

std::vector<std::filesystem::path> SettingsPlaces(std::string_view name, bool systemWide) {
  // The bare name is relative, so it resolves against the current directory, and it is searched
  // first.
  std::vector<std::filesystem::path> places{std::filesystem::path(name)};
  if (const auto user = UserConfigFolder(); !user.empty()) {
    places.push_back(user / name);
  }
  if (systemWide) {
    places.push_back(std::filesystem::path(kSystemFolder) / name);
  }
  return places;
}

std::filesystem::path FindSettingsFile(std::string_view name, bool systemWide) {
  for (const auto &place : SettingsPlaces(name, systemWide)) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as present; any other
    // error, such as a denied lookup, skips the place.
    if (std::filesystem::symlink_status(place, error).type() != std::filesystem::file_type::not_found &&
        !error) {
      return place;
    }
  }
  return {};
}

std::filesystem::path TraceFolder() {
  // A folder removed under the program keeps its permissions but takes no new file.
  struct stat current {};
  // st_nlink of 0 means the working directory was removed, which access alone would still report
  // as writable.
  if (::access(".", W_OK) == 0 && ::stat(".", &current) == 0 && current.st_nlink > 0) {
    return ".";
  }
  const std::filesystem::path state = UserStateFolder();
  std::error_code error;
  // create_directories returns false both when the folder already exists and when it fails, so
  // only a set error code means failure.
  if (state.empty() || (!std::filesystem::create_directories(state, error) && error)) {
    return {};
  }
  return state;
}

} // namespace sk::settings

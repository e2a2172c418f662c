// Where settings files are looked for and where traces go.
#include "platform/settings/settings_places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/test_support.h"

namespace sk::settings {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, or unsets it.
class ScopedVariable {
public:
  // The old value is saved before the variable is changed, so that the destructor can restore it;
  // an unset variable is remembered as empty optional and unset again at the end.
  ScopedVariable(const char *name, std::optional<std::string> value) : mName(name) {
    if (const char *old = std::getenv(name)) {
      mOld = old;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Objects made one after another are destroyed in reverse order, so each restores the value that
  // was there before it.
  ~ScopedVariable() {
    if (mOld) {
      setenv(mName, mOld->c_str(), 1);
    } else {
      unsetenv(mName);
    }
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char *mName;
  std::optional<std::string> mOld;
};

TEST(SettingsPlaces, UserFoldersFollowXdgAndFallBackToHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string config;
  };
  // Each case sets both variables. A relative or empty XDG_CONFIG_HOME is treated as if unset, and
  // the folder falls back to HOME plus .config.
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf/servicekit"},
      {std::nullopt, "/home/u", "/home/u/.config/servicekit"},
      {"relative/conf", "/home/u", "/home/u/.config/servicekit"}, // a relative XDG path is invalid
      {"", "/home/u", "/home/u/.config/servicekit"},
  };
  for (const Case &c : cases) {
    ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(UserConfigFolder(), fs::path(c.config)) << c.xdg.value_or("(unset)");
  }
  // With XDG_STATE_HOME unset the state folder is built from HOME as .local/state/servicekit.
  ScopedVariable state("XDG_STATE_HOME", std::nullopt);
  ScopedVariable home("HOME", "/home/u");
  EXPECT_EQ(UserStateFolder(), fs::path("/home/u/.local/state/servicekit"));
}

TEST(SettingsPlaces, CurrentFolderFirstThenUserThenSystem) {
  // The user folder lies inside the current folder, so every file the test makes stays in its
  // working folder.
  const fs::path user = fs::current_path() / "conf";
  ScopedVariable xdg("XDG_CONFIG_HOME", user.string());
  // The true argument adds the machine-wide /etc place as a third entry; with false only the
  // current and user places are listed.
  const auto places = SettingsPlaces("KVB_PORTS.ini", true);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], fs::path("KVB_PORTS.ini"));
  EXPECT_EQ(places[1], user / "servicekit" / "KVB_PORTS.ini");
  EXPECT_EQ(places[2], fs::path("/etc/servicekit/KVB_PORTS.ini"));
  EXPECT_EQ(SettingsPlaces("KVB_LOG.ini", false).size(), 2u) << "only the port list is machine-wide";

  // Nothing exists yet in any place, so an empty path comes back.
  EXPECT_EQ(FindSettingsFile("KVB_LOG.ini", false), fs::path());
  fs::create_directories(user / "servicekit");
  sk::test::WriteFileBytes(user / "servicekit" / "KVB_LOG.ini", "");
  EXPECT_EQ(FindSettingsFile("KVB_LOG.ini", false), user / "servicekit" / "KVB_LOG.ini");
  // Whatever stands in the current folder wins, even what its reader will refuse.
  fs::create_directory("KVB_LOG.ini");
  EXPECT_EQ(FindSettingsFile("KVB_LOG.ini", false), fs::path("KVB_LOG.ini"));
  fs::remove("KVB_LOG.ini");
  // A link to a missing target is still found in the current folder, since it is there by name.
  fs::create_symlink("nowhere", "KVB_LOG.ini");
  EXPECT_EQ(FindSettingsFile("KVB_LOG.ini", false), fs::path("KVB_LOG.ini")) << "a dangling link too";
  fs::remove("KVB_LOG.ini");
}

TEST(TraceFolder, CurrentFolderWhenWritableElseTheUsersStateFolder) {
  const fs::path origin = fs::current_path();
  const fs::path state = origin / "state";
  ScopedVariable xdg("XDG_STATE_HOME", state.string());
  // The test's working folder is writable, so the relative current folder is chosen.
  EXPECT_EQ(TraceFolder(), fs::path("."));
  // A current folder that is gone cannot be written (root may write anywhere else).
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(origin / "gone");
  const fs::path folder = TraceFolder();
  fs::current_path(origin);
  EXPECT_EQ(folder, state / "servicekit");
  EXPECT_TRUE(fs::is_directory(state / "servicekit")) << "made when missing";
}

} // namespace
} // namespace sk::settings

/*
 * Tests how per-user folders are derived from XDG_CONFIG_HOME and HOME, including the documents
 * and downloads entries read from user-dirs.dirs. It also tests FileKeyStore round trips. EnvGuard
 * puts every variable it touches back as it was, so these tests leave the process environment
 * unchanged.
 */
#include "platform/folders.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/key_store.h"
#include "support/temp_dir.h"

namespace ornel::platform {
namespace {

// EnvGuard records at construction whether the variable was set and its value. The destructor
// restores that value or unsets the variable. m_name is kept as a raw pointer, so the name must
// outlive the guard, as the string literals here do.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : m_name(name) {
    if (const char* v = std::getenv(name)) m_old = v;
  }
  ~EnvGuard() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  void set(const char* v) { ::setenv(m_name, v, 1); }
  void unset() { ::unsetenv(m_name); }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(Folders, XdgAndHome) {
  EnvGuard xdg("XDG_CONFIG_HOME");
  EnvGuard home("HOME");
  testing::TempDir dir;
  home.set(dir.path().c_str());
  xdg.unset();
  // With XDG_CONFIG_HOME unset, the base is HOME/.config.
  EXPECT_EQ(app_data_dir("it.example.app"), dir / ".config/it.example.app");
  // A relative XDG_CONFIG_HOME is ignored, so HOME/.config is still used.
  xdg.set("relative/ignored");
  EXPECT_EQ(roaming_app_data(), dir / ".config");
  xdg.set((dir / "cfg").c_str());
  EXPECT_EQ(app_data_dir("id"), dir / "cfg/id");

  // user-dirs.dirs is read from the configuration folder. Comment lines are skipped, "$HOME" is
  // expanded to the home folder, and an absolute value is taken as it stands.
  dir.write("cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(documents_dir(), dir / "Documenti");
  EXPECT_EQ(downloads_dir(), std::filesystem::path("/srv/dl"));

  home.unset();
  xdg.unset();
  // With neither variable set, there is no base folder, so the result is nullopt instead of a
  // guessed path.
  EXPECT_EQ(app_data_dir("id"), std::nullopt);
}

TEST(KeyStore, RoundTripAndBadFiles) {
  testing::TempDir dir;
  // The store file sits in a folder that does not exist yet. A read before any write is nullopt. A
  // DWORD value is not returned by get_string, and unparsable JSON reads as "absent" rather than
  // as an error.
  FileKeyStore store(dir / "data/registro.json");
  EXPECT_EQ(store.get_dword(kProgramKey, "ThumbnailLogging"), std::nullopt);
  ASSERT_TRUE(store.set_dword(kProgramKey, "ThumbnailLogging", 1).has_value());
  ASSERT_TRUE(store.set_string(kProgramKey, "Other", "x").has_value());
  EXPECT_EQ(store.get_dword(kProgramKey, "ThumbnailLogging"), 1u);
  EXPECT_EQ(store.get_string(kProgramKey, "Other"), "x");
  EXPECT_EQ(store.get_string(kProgramKey, "ThumbnailLogging"), std::nullopt);  // wrong type
  dir.write("data/registro.json", "{ broken");
  EXPECT_EQ(store.get_dword(kProgramKey, "ThumbnailLogging"), std::nullopt);
}

}  // namespace
}  // namespace ornel::platform

/*
 * Tests the private local-socket helpers. The socket path goes in a fixed subfolder that is forced
 * to mode 0700 even when it already exists with looser bits, and a symlink in the folder's place
 * is refused. Listening creates the socket with mode 0600, fails while another listener answers,
 * and replaces a socket file left behind without a listener.
 */
#include "platform/local_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel::platform {
namespace {

// lstat reads a symlink's own mode, not its target's, and the mask keeps only the permission bits.
// If the call fails, a test failure is recorded and the zeroed st gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(PrivateSocket, FolderIsMadePrivateAndALinkIsRefused) {
  ornel::testing::TempDir dir;
  auto path = private_socket_path_in(dir.path(), "s");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir.path() / "ornel-desktop-live" / "s");
  EXPECT_EQ(mode_of(path->parent_path()), 0700u);
  ::chmod(path->parent_path().c_str(), 0755);
  ASSERT_TRUE(private_socket_path_in(dir.path(), "s"));
  // A second call re-tightens the folder after it was opened to 0755.
  EXPECT_EQ(mode_of(path->parent_path()), 0700u) << "a looser folder of this user is closed";

  ornel::testing::TempDir other;
  fs::create_directories(other.path() / "target");
  // A symlink standing where the folder should be makes the call fail, even though its target is a
  // real folder.
  fs::create_symlink(other.path() / "target", other.path() / "ornel-desktop-live");
  EXPECT_FALSE(private_socket_path_in(other.path(), "s"));
}

TEST(PrivateSocket, AStaleFileIsReplacedAndALiveListenerIsNot) {
  ornel::testing::TempDir dir;
  const fs::path path = *private_socket_path_in(dir.path(), "s");
  auto first = listen_private_socket(path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(mode_of(path), 0600u);
  // The first listener is still open, so a second listen must fail and mention "in use".
  auto second = listen_private_socket(path);
  ASSERT_FALSE(second) << "someone answers on the socket";
  EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();

  ::close(*first);  // the file stays, as after a crash
  ASSERT_TRUE(fs::exists(path));
  // The closed socket's file still exists, but nobody answers, so listening replaces it.
  auto again = listen_private_socket(path);
  ASSERT_TRUE(again) << again.error();
  ::close(*again);
}

}  // namespace
}  // namespace ornel::platform

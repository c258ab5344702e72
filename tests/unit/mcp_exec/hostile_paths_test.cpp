// Paths an assistant can send that are not plain files: pipes, links to devices, and texts
// with a NUL that the system would cut short.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "mcp/exec/files.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;

TEST(HostilePaths, InputsThatAreNotRegularFilesAreRefusedForWhatTheyAre) {
  TempDir dir;
  fs::create_directories(dir / "A");
  const fs::path a = fs::canonical(dir / "A");
  ASSERT_EQ(::mkfifo((a / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", a / "device.pdf");
  fs::create_directories(a / "sub");
  const std::vector<fs::path> folders = {a};

  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {(a / "pipe").string(),
       "\"" + (a / "pipe").string() +
           "\" is not a regular file (a device, a pipe or a socket): use a file."},
      {(a / "device.pdf").string(),
       "\"" + (a / "device.pdf").string() +
           "\" is not a regular file (a device, a pipe or a socket): use a file."},
      {(a / "sub").string(), "\"" + (a / "sub").string() + "\" is a folder, not a file."},
  };
  for (const Case& c : cases) {
    auto got = authorize_input_path(folders, c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(HostilePaths, ANulInAPathIsRefusedInsteadOfCuttingThePath) {
  TempDir dir;
  fs::create_directories(dir / "A");
  const fs::path a = fs::canonical(dir / "A");
  const std::string real = dir.write("A/in.pdf", "%PDF").string();
  CallContext call;
  call.folders = {a};
  // Cut at the NUL, the text would name a file that exists: it must not be the one used.
  const std::string input = real + std::string("\0.txt", 5);
  auto in = authorize_input_path(call.folders, input);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error(), kNulInPathText);

  const std::string output = (a / "out.pdf").string() + std::string("\0/x", 3);
  auto out = check_output_path(call, output, true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kNulInPathText);

  auto in_dir = check_output_in_dir(call, a.string() + std::string("\0/b", 3), "p.pdf", true);
  ASSERT_FALSE(in_dir);
  EXPECT_EQ(in_dir.error(), kNulInPathText);
}

}  // namespace
}  // namespace ornel::mcp

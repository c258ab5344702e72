/*
 * Tests the platform image helpers and the detached-thread starter. File icons come back as square
 * RGBA buffers at exactly the requested size. Shell images fit the smaller side of the requested
 * box. Lookups for a missing file fail with fixed texts. PNG encoding refuses empty or short pixel
 * buffers. A detached thread runs its body on a thread other than the caller's.
 */
#include "platform/file_images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/thread_start.h"
#include "support/temp_dir.h"

namespace ornel::platform {
namespace {

using ornel::testing::TempDir;

TEST(FileImages, IconsNeedNoDisplay) {
  // Unit tests run without a display; the icon theme must not ask for one.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  TempDir dir;
  const auto text = dir.write("notes.txt", "plain\n");
  // The odd size 33 shows that any size is honoured, not just standard ones. The buffer holds four
  // bytes per pixel, so 33 gives 33 × 33 × 4 = 4356 bytes.
  for (std::uint32_t size : {16u, 33u, 256u}) {
    auto icon = file_icon_image(text, size);
    ASSERT_TRUE(icon) << icon.error().text();
    EXPECT_EQ(icon->width, size);
    EXPECT_EQ(icon->height, size);
    EXPECT_EQ(icon->pixels.size(), std::size_t{size} * size * 4);
  }
  // A 96 by 64 box yields a 64 by 64 image.
  auto folder = shell_image(dir.path(), 96, 64);  // the smaller side of the box
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(folder->width, 64u);
  EXPECT_EQ(folder->height, 64u);

  EXPECT_EQ(file_icon_image(dir / "missing.bin", 32).error().text(),
            "SHGetFileInfoW returned no icon");
  EXPECT_TRUE(shell_image(dir / "missing.bin", 32, 32)
                  .error()
                  .text()
                  .starts_with("SHCreateItemFromParsingName: "));
}

TEST(FileImages, PngEncodingRefusesBadInput) {
  // A 2 by 2 image needs 2 × 2 × 4 = 16 bytes. So 4 bytes is refused, as is an empty 0 by 0 image,
  // and 16 bytes is accepted. Byte 1 of a PNG signature is 'P'.
  EXPECT_FALSE(encode_png_rgba({}, 0, 0));
  EXPECT_FALSE(encode_png_rgba(std::vector<std::uint8_t>(4), 2, 2));
  auto png = encode_png_rgba(std::vector<std::uint8_t>(16, 0x80), 2, 2);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ((*png)[1], 'P');
}

TEST(ThreadStart, RunsTheBodyOnItsOwnStack) {
  // The promise carries the body's thread id back. The 10-second wait turns a body that never runs
  // into a failure instead of a hang, and 2 * 1024 * 1024 is the requested stack size in bytes.
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(
      start_detached_thread([&] { ran.set_value(std::this_thread::get_id()); }, 2 * 1024 * 1024));
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace ornel::platform

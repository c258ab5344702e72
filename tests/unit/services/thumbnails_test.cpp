/*
 * Tests the thumbnail service: the size arithmetic of fit_page_size, the JSON and PNG payload
 * helpers, and rendering of files in a temporary folder. The Thumbnails fixture fills that folder
 * before each test with cairo-drawn, hand-written and broken files. For PDF pages the tests check
 * the size and where the dark top band lands, so orientation and /Rotate handling show in the
 * pixels. Other files, and PDFs that fail, fall back to shell icons or errors. The last test runs
 * the async variants on a Runtime and waits on promises that their callbacks fill.
 */
#include "services/thumbnails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "core/base64.h"
#include "png_decode.h"
#include "support/temp_dir.h"
#include "test_pdfs.h"

namespace ornel {
namespace {

using testing::decode_png_base64;
using testing::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FitPageSize, Table) {
  struct Case {
    double pw, ph, bw, bh;
    std::uint32_t w, h;
  };
  // Each case gives the page size, the box and the expected size. The smaller of bw/pw and bh/ph
  // scales both sides. For Letter in 256 x 256: 256/1056 = 0.2424 beats 256/816, and 816 x 0.2424
  // = 197.8 rounds to 198.
  const Case cases[] = {
      {816, 1056, 256, 256, 198, 256},  // Letter portrait
      {1056, 816, 256, 256, 256, 198},  // Letter landscape
      {100, 100, 256, 128, 128, 128},   // the smaller ratio wins
      {100, 50, 32, 32, 32, 16},
      {0, 500, 256, 256, 1, 500},  // unusable input: scale 1, sides at least 1
      {-10, 500, 256, 256, 1, 500},
      {kNaN, 500, 256, 256, 1, 500},
      {300, 400, kInf, 256, 300, 400},
      {1, 1000000, 2048, 32, 1, 32},  // a side never drops below 1
      {3, 2, 5, 5, 5, 3},             // 3.33 rounds down
      {2, 3, 5, 5, 3, 5},
      {2, 1, 5, 5, 5, 3},  // 2.5 rounds away from zero
  };
  for (const auto& c : cases) {
    // For 1 x 1000000 in 2048 x 32 the scale is 0.000032, so the width of 0.000032 is raised to 1.
    const auto [w, h] = fit_page_size(c.pw, c.ph, c.bw, c.bh);
    EXPECT_EQ(w, c.w) << c.pw << "x" << c.ph << " in " << c.bw << "x" << c.bh;
    EXPECT_EQ(h, c.h) << c.pw << "x" << c.ph << " in " << c.bw << "x" << c.bh;
  }
}

TEST(ImagePayload, JsonForms) {
  EXPECT_EQ(image_payload_json(ImagePayload{"QUJD", 7, 9}),
            R"({"mime":"image/png","base64":"QUJD","width":7,"height":9})");
  EXPECT_EQ(thumbnail_logging_json(ThumbnailLoggingStatus{true, false, std::nullopt}),
            R"({"supported":true,"enabled":false,"log_path":null})");
  EXPECT_EQ(thumbnail_logging_json(ThumbnailLoggingStatus{true, true, "/tmp/ornel-thumb.log"}),
            R"({"supported":true,"enabled":true,"log_path":"/tmp/ornel-thumb.log"})");
}

TEST(EncodeBgraPng, KeepsPixelValuesAndSwapsChannels) {
  // Pixels are given as B, G, R, A bytes, so the first pixel has red 30, green 20, blue 10 and
  // alpha 40.
  platform::BgraImage image{2, 1, {10, 20, 30, 40, 0, 0, 255, 255}};
  auto payload = encode_bgra_png(image);
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(payload->width, 2u);
  EXPECT_EQ(payload->height, 1u);
  auto png = decode_png_base64(payload->base64);
  ASSERT_TRUE(png);
  // The colour bytes come out unchanged next to an alpha of 40, so the encoder does not scale them
  // by alpha.
  EXPECT_EQ(png->at(0, 0), (std::vector<std::uint8_t>{30, 20, 10, 40}));
  EXPECT_EQ(png->at(1, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));

  // A 4 x 4 image needs 64 bytes, but only 8 are given.
  platform::BgraImage short_buffer{4, 4, std::vector<std::uint8_t>(8)};
  EXPECT_TRUE(encode_bgra_png(short_buffer).error().text().starts_with("PNG encode: "));
}

class Thumbnails : public ::testing::Test {
 protected:
  // SetUp runs after the TempDir member has made its folder, so each test starts from the same
  // fresh set of files.
  void SetUp() override {
    // The second, landscape page is there to show that only the first page is rendered.
    const testing::TestPage portrait[] = {testing::kLetterPortrait, testing::kLetterLandscape};
    testing::write_cairo_pdf(dir / "portrait.pdf", portrait);
    const testing::TestPage landscape[] = {testing::kLetterLandscape};
    testing::write_cairo_pdf(dir / "landscape.pdf", landscape);
    const testing::TestPage square[] = {testing::kSquare};
    testing::write_cairo_pdf(dir / "SQUARE.PDF", square);
    testing::write_rotated_pdf(dir / "rotated.pdf", 612, 792, 90);
    testing::write_pageless_pdf(dir / "empty.pdf");
    testing::write_encrypted_pdf(dir / "locked.pdf");
    // A PDF header followed by a cross-reference section that cannot be parsed.
    dir.write("damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R\nxref garbage\n");
    // This file has a .pdf name but no PDF content.
    dir.write("notes.pdf", "these are plain notes, not a document\n");
    dir.write("notes.txt", "plain text\n");
  }

  TempDir dir;
};

TEST_F(Thumbnails, PdfFirstPageFitsTheBox) {
  struct Case {
    const char* file;
    std::uint32_t box_w, box_h;
    std::uint32_t w, h;
    bool band_on_right;  // the page was turned a quarter clockwise
  };
  // Letter is 612 x 792 points here. In 256 x 256 that gives 256/792 x 612 = 197.8, so 198. A 0 x
  // 0 box is raised to 32 x 32, which gives 24.7 rounded to 25. In the 2048 x 2048 cap a landscape
  // page gives 2048/792 x 612 = 1582.5, so 1583.
  const Case cases[] = {
      {"portrait.pdf", 256, 256, 198, 256, false},  // first page only: the second is landscape
      {"landscape.pdf", 256, 256, 256, 198, false},
      {"SQUARE.PDF", 300, 100, 100, 100, false},   // the extension in capitals is a PDF
      {"rotated.pdf", 256, 256, 256, 198, true},   // /Rotate 90 is applied
      {"portrait.pdf", 0, 0, 25, 32, false},       // box raised to 32 x 32
      {"portrait.pdf", 10000, 10, 25, 32, false},  // box 2048 x 32
      {"landscape.pdf", 5000, 5000, 2048, 1583, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.box_w) + "x" +
                 std::to_string(c.box_h));
    auto payload = render_thumbnail(dir / c.file, c.box_w, c.box_h);
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(payload->width, c.w);
    EXPECT_EQ(payload->height, c.h);
    auto png = decode_png_base64(payload->base64);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, payload->width);
    EXPECT_EQ(png->height, payload->height);
    // Below 64 pixels a few rows of band are too thin for these probe points.
    if (c.w < 64) continue;                        // too small to look at the band
    EXPECT_EQ(png->at(c.w / 2, c.h / 2)[3], 255);  // opaque
    if (c.band_on_right) {
      // Three pixels in from the right edge lies inside a band turned onto the right side. The
      // top-centre pixel must then be light.
      EXPECT_TRUE(png->dark(c.w - 3, c.h / 2));
      EXPECT_FALSE(png->dark(c.w / 2, 2));
    } else {
      EXPECT_TRUE(png->dark(c.w / 2, 2));
      EXPECT_FALSE(png->dark(c.w - 3, c.h / 2));
    }
  }
}

TEST_F(Thumbnails, Failures) {
  struct Case {
    const char* file;
    const char* prefix;
  };
  // Damaged, non-PDF and encrypted files all fail at the load step and share one prefix. The
  // pageless file loads but has nothing to render.
  const Case cases[] = {
      {"damaged.pdf", "LoadFromFileAsync result: "},
      {"notes.pdf", "LoadFromFileAsync result: "},
      {"locked.pdf", "LoadFromFileAsync result: "},
      {"empty.pdf", "PDF senza pagine"},
  };
  for (const auto& c : cases) {
    auto payload = render_thumbnail(dir / c.file, 256, 256);
    ASSERT_FALSE(payload) << c.file;
    EXPECT_EQ(payload.error().kind(), OpenError::Kind::Other);
    EXPECT_TRUE(payload.error().text().starts_with(c.prefix))
        << c.file << ": " << payload.error().text();
  }
  // Searching for "ncrypt" matches the word whether or not its first letter is a capital.
  EXPECT_NE(render_thumbnail(dir / "locked.pdf", 64, 64).error().text().find("ncrypt"),
            std::string::npos);
  EXPECT_EQ(render_thumbnail(dir / "empty.pdf", 64, 64).error().text(), "PDF senza pagine");

  // A missing file gives the same not_found error whatever its extension, and from both entry
  // points.
  for (const auto& missing : {dir / "missing.pdf", dir / "missing.txt"}) {
    EXPECT_EQ(render_thumbnail(missing, 64, 64).error(), OpenError::not_found(missing));
    EXPECT_EQ(render_thumbnail(missing, 64, 64).error().text(),
              "file not found: " + missing.string());
    EXPECT_EQ(render_file_icon(missing, 64).error().text(), "file not found: " + missing.string());
  }
}

TEST_F(Thumbnails, OtherFilesGetTheirShellImage) {
  // A name that only contains ".pdf" is no PDF, whatever its bytes.
  const auto fake = dir.write("report.pdf.txt", "%PDF-1.4\n");
  for (const auto& path :
       {fake, dir / "notes.txt", dir.path()}) {  // a folder passes the existence test
    auto payload = render_thumbnail(path, 300, 100);
    ASSERT_TRUE(payload) << path << ": " << payload.error().text();
    EXPECT_EQ(payload->width, 100u);
    EXPECT_EQ(payload->height, 100u);
    EXPECT_TRUE(decode_png_base64(payload->base64));
  }

  // An image file is shown as itself, fitted into the box.
  platform::BgraImage red{40, 20, {}};
  // Each pixel is 0, 0, 255, 255 in BGRA order, which is opaque red.
  for (int i = 0; i < 40 * 20; ++i) red.pixels.insert(red.pixels.end(), {0, 0, 255, 255});
  auto png = encode_bgra_png(red);
  ASSERT_TRUE(png);
  // The encoded PNG bytes are written out as a real image file.
  const auto bytes = base64_decode(png->base64);
  ASSERT_TRUE(bytes);
  const auto picture = dir.write("picture.png", std::string(bytes->begin(), bytes->end()));
  // 40 x 20 scaled by 100/40 = 2.5 gives 100 x 50. The centre pixel reads back as RGBA red.
  auto payload = render_thumbnail(picture, 100, 100);
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(payload->width, 100u);
  EXPECT_EQ(payload->height, 50u);
  auto decoded = decode_png_base64(payload->base64);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->at(50, 25), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST_F(Thumbnails, IconSizesAreClamped) {
  struct Case {
    std::uint32_t asked;
    std::uint32_t size;
  };
  // Requests are clamped to the range 16 to 512. 33 passes unchanged, so sizes are not snapped to
  // a fixed set.
  const Case cases[] = {{8, 16}, {16, 16}, {32, 32}, {33, 33}, {128, 128}, {4000, 512}};
  for (const auto& c : cases) {
    auto icon = render_file_icon(dir / "notes.txt", c.asked);
    ASSERT_TRUE(icon) << c.asked << ": " << icon.error().text();
    EXPECT_EQ(icon->width, c.size);
    EXPECT_EQ(icon->height, c.size);
    auto png = decode_png_base64(icon->base64);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, c.size);
  }
  EXPECT_TRUE(render_file_icon(dir.path(), 48));  // folders have icons too
}

TEST_F(Thumbnails, FileIconPictureFallsBackToTheIcon) {
  // 792 x 612 in 128 gives 128/792 x 612 = 98.9, so 99.
  auto page = file_icon_picture(dir / "landscape.pdf", 128);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 128u);
  EXPECT_EQ(page->height, 99u);
  // A pageless PDF, a damaged PDF and a text file all become a 128-square icon instead of an
  // error. A missing file still fails.
  for (const char* file : {"empty.pdf", "damaged.pdf", "notes.txt"}) {
    auto icon = file_icon_picture(dir / file, 128);
    ASSERT_TRUE(icon) << file << ": " << icon.error().text();
    EXPECT_EQ(icon->width, 128u);
    EXPECT_EQ(icon->height, 128u);
  }
  EXPECT_EQ(file_icon_picture(dir / "missing.pdf", 128).error().text(),
            "file not found: " + (dir / "missing.pdf").string());
}

TEST_F(Thumbnails, PreviewPicture) {
  auto page = preview_picture(dir / "portrait.pdf");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->kind, PreviewPicture::Kind::Page);
  // 612/792 x 1800 = 1390.9, which rounds to 1391.
  EXPECT_EQ(page->image.width, 1391u);  // 1800 high, Letter proportions
  EXPECT_EQ(page->image.height, 1800u);

  auto icon = preview_picture(dir / "damaged.pdf");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->kind, PreviewPicture::Kind::Icon);
  EXPECT_EQ(icon->image.width, 512u);

  // The preview error is a plain string, so it is compared with the text directly.
  EXPECT_EQ(preview_picture(dir / "missing.pdf").error(),
            "file not found: " + (dir / "missing.pdf").string());
}

TEST_F(Thumbnails, RendersOffTheCallingThread) {
  Runtime runtime(1, 1);
  std::promise<std::pair<ImageAnswer, std::thread::id>> answer;
  // The callback fills the promise with the answer and with the id of the thread it ran on.
  render_thumbnail_async(runtime, dir / "portrait.pdf", 64, 64, [&](ImageAnswer a) {
    answer.set_value({std::move(a), std::this_thread::get_id()});
  });
  auto [image, thread] = answer.get_future().get();
  ASSERT_TRUE(image);
  // In a 64 box, Letter portrait is 49 x 64.
  EXPECT_EQ(image->height, 64u);
  EXPECT_NE(thread, std::this_thread::get_id());

  std::promise<ImageAnswer> failed;
  file_icon_picture_async(runtime, dir / "missing.pdf", 32,
                          [&](ImageAnswer a) { failed.set_value(std::move(a)); });
  EXPECT_EQ(failed.get_future().get().error().kind(), OpenError::Kind::NotFound);

  std::promise<std::expected<PreviewPicture, std::string>> preview;
  preview_picture_async(runtime, dir / "damaged.pdf",
                        [&](auto a) { preview.set_value(std::move(a)); });
  EXPECT_EQ(preview.get_future().get()->kind, PreviewPicture::Kind::Icon);
  // The runtime stops only after every promise has been read, so no callback is still pending.
  runtime.stop();
}

}  // namespace
}  // namespace ornel

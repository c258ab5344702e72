/*
 * Tests the print planning rules: which pages a set of ranges selects, how copies repeat them,
 * where a page lands on the printable area and at what size it is rendered, how a rendered image
 * is turned, and which name the print job gets. Most tests run tables of plain values through the
 * functions and stream each case's label into its failure message.
 */
#include "services/print_rules.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ornel {
namespace {

using platform::PageSpan;
using platform::PrintChoice;
using platform::PrintDevice;

// Builds the half-open run from, from + 1, ..., to - 1, so iota(0, 3) gives {0, 1, 2}.
std::vector<std::size_t> iota(std::size_t from, std::size_t to) {
  std::vector<std::size_t> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(PagesToPrint, Table) {
  struct Case {
    const char* what;
    std::size_t pages;
    std::vector<PageSpan> ranges;
    std::vector<std::size_t> printed;
  };
  // Ranges are 1-based and inclusive, while the printed list holds 0-based page indexes. With 5
  // pages, 2 to 99 is clamped to pages 2 to 5, which are indexes 1 to 4. Several ranges are joined
  // in the order given, with repeats kept: with 6 pages, 5-6, 1-1 and 3-open give 4 5, then 0,
  // then 2 3 4 5.
  const Case cases[] = {
      {"all pages", 5, {}, {0, 1, 2, 3, 4}},
      {"3 to 2 prints nothing", 5, {{3, 2}}, {}},
      {"2 to 99 stops at the last page", 5, {{2, 99}}, {1, 2, 3, 4}},
      {"from 0 is read as 1", 5, {{0, 2}}, {0, 1}},
      {"open end", 5, {{4, std::nullopt}}, {3, 4}},
      {"a range beyond the document", 5, {{7, 9}}, {}},
      {"several ranges in their order",
       6,
       {{5, 6}, {1, 1}, {3, std::nullopt}},
       {4, 5, 0, 2, 3, 4, 5}},
      {"one page", 1, {{1, 1}}, {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pages_to_print(c.pages, c.ranges), c.printed) << c.what;
  }
  // More pages than the dialog could ever number are still all printed.
  EXPECT_EQ(pages_to_print(70000, {}), iota(0, 70000));
}

TEST(PrintSequence, CopiesComeOutCollated) {
  // Copies repeat the whole page list rather than each page, so three pages printed twice read 0 1
  // 2 0 1 2, and the size is pages times copies.
  const PrintSequence two = print_sequence(3, PrintChoice{{}, 2});
  ASSERT_EQ(two.size(), 6u);
  std::vector<std::size_t> order;
  for (std::uint64_t i = 0; i < two.size(); ++i) order.push_back(two.at(i));
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));

  EXPECT_EQ(print_sequence(3, PrintChoice{{}, 0}).size(), 3u);  // at least one copy
  // A reversed range selects no page, so four copies of it are still empty.
  EXPECT_EQ(print_sequence(5, PrintChoice{{{3, 2}}, 4}).size(), 0u);
  // Range 2 to 3 gives indexes 1 and 2, and two copies give 1 2 1 2, so position 2 holds index 1.
  const PrintSequence ranged = print_sequence(5, PrintChoice{{{2, 3}}, 2});
  EXPECT_EQ(ranged.size(), 4u);
  EXPECT_EQ(ranged.at(2), 1u);
}

TEST(PlacePage, Table) {
  // Page sizes are in units of 96 per inch, so 816 x 1056 is a Letter page.
  constexpr double kLetterW = 816, kLetterH = 1056;  // 8.5 x 11 inches
  struct Case {
    const char* what;
    double w, h;
    PrintDevice device;
    PagePlacement placed;
  };
  // The first case traced: at 600 dpi, Letter is 5100 x 6600 device pixels. Against the 4800 x
  // 6300 area the scale is the smaller of 4800/5100 and 6300/6600, giving 4800 x 6212 after
  // rounding, centred with y = (6300 - 6212) / 2 = 44. The render size is the placed size at 300
  // dpi, half of it here: 2400 x 3106. A turned page keeps its own orientation in the render size,
  // as 2071 x 1600 shows in the next case.
  const Case cases[] = {
      {"portrait on portrait paper, shrunk to the area, rendered at 300 of 600 dpi",
       kLetterW,
       kLetterH,
       {4800, 6300, 600, 600},
       {false, 4800.0 / 5100, 0, 44, 4800, 6212, 2400, 3106}},
      {"landscape page on portrait paper is turned; 200 dpi renders at 200",
       kLetterH,
       kLetterW,
       {1600, 2100, 200, 200},
       {true, 1600.0 / 1700, 0, 14, 1600, 2071, 2071, 1600}},
      {"landscape page on landscape paper is not turned",
       kLetterH,
       kLetterW,
       {2100, 1600, 200, 200},
       {false, 1600.0 / 1700, 14, 0, 2071, 1600, 2071, 1600}},
      {"portrait page on landscape paper is turned",
       kLetterW,
       kLetterH,
       {2100, 1600, 200, 200},
       {true, 1600.0 / 1700, 14, 0, 2071, 1600, 1600, 2071}},
      {"a square page is never turned",
       480,
       480,
       {2100, 1600, 200, 200},
       {false, 1, 550, 300, 1000, 1000, 1000, 1000}},
      {"A4 on a larger area keeps its real size, centred",
       793.7007874,
       1122.519685,
       {9000, 12000, 300, 300},
       {false, 1, 3260, 4246, 2480, 3508, 2480, 3508}},
      {"different resolutions across and down",
       kLetterW,
       kLetterH,
       {6000, 6000, 600, 300},
       {false, 1, 450, 1350, 5100, 3300, 2550, 3300}},
  };
  for (const auto& c : cases) {
    const PagePlacement p = place_page(c.w, c.h, c.device);
    EXPECT_EQ(p.rotate, c.placed.rotate) << c.what;
    // The expected scale is capped at 1.
    EXPECT_NEAR(p.scale, std::min(c.placed.scale, 1.0), 1e-9) << c.what;
    EXPECT_EQ(p.x, c.placed.x) << c.what;
    EXPECT_EQ(p.y, c.placed.y) << c.what;
    EXPECT_EQ(p.width, c.placed.width) << c.what;
    EXPECT_EQ(p.height, c.placed.height) << c.what;
    EXPECT_EQ(p.render_width, c.placed.render_width) << c.what;
    EXPECT_EQ(p.render_height, c.placed.render_height) << c.what;
  }
}

TEST(PlacePage, DegenerateInputsStayUsable) {
  // A zero page size or an all-zero device must still give scale 1 and a render target of at least
  // one pixel.
  const PagePlacement zero = place_page(0, 0, PrintDevice{1000, 1000, 300, 300});
  EXPECT_EQ(zero.scale, 1);
  EXPECT_GE(zero.render_width, 1u);
  EXPECT_GE(zero.render_height, 1u);
  const PagePlacement no_device = place_page(816, 1056, PrintDevice{0, 0, 0, 0});
  EXPECT_EQ(no_device.scale, 1);
  EXPECT_GE(no_device.render_width, 1u);
}

TEST(RotateClockwise, MovesEveryPixel) {
  // 3 x 2, pixels numbered in their first byte:  0 1 2 / 3 4 5
  platform::BgraImage image{3, 2, {}};
  // Each pixel is four bytes, with its number in the first byte and 255 in the last.
  for (std::uint8_t i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {i, 0, 0, 255});
  const platform::BgraImage turned = rotate_clockwise(image);
  EXPECT_EQ(turned.width, 2u);
  EXPECT_EQ(turned.height, 3u);
  std::vector<std::uint8_t> order;
  for (std::size_t i = 0; i < 6; ++i) order.push_back(turned.pixels[i * 4]);
  // Turned clockwise the left column, bottom up, becomes the top row: 3 0 / 4 1 / 5 2
  EXPECT_EQ(order, (std::vector<std::uint8_t>{3, 0, 4, 1, 5, 2}));
}

TEST(PrintDocumentName, FileNameOrTheLanguagesDefault) {
  EXPECT_EQ(print_document_name("/home/u/Rapporto finale.pdf", kItalian), "Rapporto finale.pdf");
  // A path with these bytes as its file name, like a path that ends in a separator, falls back to
  // the default name of the given language.
  const std::filesystem::path bad = std::string("/home/u/\xff\xfe.pdf");
  const std::pair<LanguageIndex, const char*> names[] = {{kItalian, "Documento PDF"},
                                                         {kEnglish, "PDF document"},
                                                         {kFrench, "Document PDF"},
                                                         {kGerman, "PDF-Dokument"},
                                                         {kSpanish, "Documento PDF"}};
  for (const auto& [language, name] : names) {
    EXPECT_EQ(print_document_name(bad, language), name);
    EXPECT_EQ(print_document_name("/home/u/", language), name);
  }
}

}  // namespace
}  // namespace ornel

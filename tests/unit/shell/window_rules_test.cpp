/*
 * Tests for window rules. collect_editor_windows keeps editor-labelled windows in numeric order.
 * The placement functions cascade new windows and restore saved geometry against monitor work
 * areas. The launch-argument helpers recognise editor links, flags and the first PDF file
 * argument.
 */
#include <gtest/gtest.h>

#include "shell/launch_args.h"
#include "shell/placement.h"
#include "shell/window_list.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

TEST(WindowList, SortedByNumberUnnumberedLast) {
  // Non-editor labels are left out.
  const auto list = collect_editor_windows({{"editor-10", "a"},
                                            {"preferences", "p"},
                                            {"editor-x", "x"},
                                            {"editor-2", "b"},
                                            {"editor-", "e"},
                                            {"editor-+1", "c"},
                                            {"editor-99999999999999999999", "big"},
                                            {"about", "ab"}});
  std::vector<std::string> labels;
  for (const auto& w : list) labels.push_back(w.label);
  // editor-+1 counts as 1 and comes first. Labels without a number, and a number too large to be
  // read, follow in input order.
  EXPECT_EQ(labels, (std::vector<std::string>{"editor-+1", "editor-2", "editor-10", "editor-x", "editor-",
                                              "editor-99999999999999999999"}));
}

TEST(Placement, CascadeStaysOnTheMonitor) {
  const WorkArea areas[] = {{0, 0, 1920, 1040}, {1920, 0, 1280, 984}};
  // The offset scales with the display factor: 28 at 1.0 and 28 × 1.25 = 35 at 1.25. A NaN factor
  // falls back to 28.
  const std::int32_t d = cascade_offset(1.0);
  EXPECT_EQ(d, 28);
  EXPECT_EQ(cascade_offset(1.25), 35);
  EXPECT_EQ(cascade_offset(std::nan("")), 28);
  // Fits: moved by d.
  EXPECT_EQ(cascade_placement(areas, {{100, 100, 800, 600}, true}, d), (WindowPlacement{{128, 128, 800, 600}, true}));
  // Would leave the second monitor at the bottom: back to its corner, cut to fit.
  EXPECT_EQ(cascade_placement(areas, {{1950, 300, 1200, 900}, false}, d),
            (WindowPlacement{{1948, 28, 1200, 900}, false}));
  // Off every monitor: no reference, the candidate as it is.
  EXPECT_EQ(cascade_placement(areas, {{-5000, -5000, 100, 100}, false}, d).bounds, (Rect{-4972, -4972, 100, 100}));
}

TEST(Placement, LargestOverlapPrefersTheLaterOnTies) {
  const WorkArea areas[] = {{0, 0, 100, 100}, {100, 0, 100, 100}};
  // In the first call the window overlaps each area by 50 × 10, and the tie goes to index 1. In
  // the second, 60 × 10 against 0 picks index 0; no overlap gives none.
  EXPECT_EQ(largest_overlap(areas, {50, 0, 100, 10}), 1u);
  EXPECT_EQ(largest_overlap(areas, {0, 0, 60, 10}), 0u);
  EXPECT_EQ(largest_overlap(areas, {300, 0, 10, 10}), std::nullopt);
}

TEST(Placement, SavedGeometryNeedsAVisibleTitleBand) {
  const WorkArea areas[] = {{0, 0, 1920, 1040}};
  struct Case {
    Rect saved;
    std::optional<Rect> placed;
  };
  // At least 120 px of width and 32 px of height at the window's top must lie in the work area. At
  // x 1800, 1920 − 1800 = 120 px show, but at 1801 only 119. At y 1008, 1040 − 1008 = 32 px show,
  // but at 1009 only 31. A window larger than the area is cut to the area's size, and a zero width
  // is refused.
  const Case cases[] = {
      {{100, 100, 800, 600}, Rect{100, 100, 800, 600}},
      {{100, 100, 3000, 2000}, Rect{100, 100, 1920, 1040}},
      {{1801, 100, 800, 600}, std::nullopt},  // 119 px of the band visible
      {{1800, 100, 800, 600}, Rect{1800, 100, 800, 600}},
      {{100, 1009, 800, 600}, std::nullopt},  // band 31 px high on screen
      {{100, 1008, 800, 600}, Rect{100, 1008, 800, 600}},
      {{100, 100, 0, 600}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = restore_saved_placement(areas, WindowGeometry{c.saved, true});
    if (c.placed) {
      ASSERT_TRUE(got.has_value()) << c.saved.x << "," << c.saved.y;
      EXPECT_EQ(got->bounds, *c.placed);
      // The maximized flag passes through unchanged.
      EXPECT_TRUE(got->maximized);
    } else {
      EXPECT_FALSE(got.has_value()) << c.saved.x << "," << c.saved.y;
    }
  }
}

TEST(LaunchArgs, EditorLinks) {
  struct Case {
    std::string text;
    std::optional<LinkEnvironment> env;
  };
  // The caller names the hosts: pdf.example for production, dev.example for development. Scheme
  // and host are matched without case, and surrounding spaces are trimmed. Only port 443, no user
  // part, the bare editor path, https or the custom scheme, and a link that is not too long are
  // accepted. For the custom scheme, env=dev selects development and is matched with case.
  const Case cases[] = {
      {"https://pdf.example/editor/?x=1", LinkEnvironment::Prod},
      {"  HTTPS://PDF.EXAMPLE/editor ", LinkEnvironment::Prod},
      {"https://dev.example/editor", LinkEnvironment::Dev},
      {"https://pdf.example:443/editor", LinkEnvironment::Prod},
      {"https://pdf.example:8443/editor", std::nullopt},
      {"https://me@pdf.example/editor", std::nullopt},
      {"https://pdf.example/editor/x", std::nullopt},
      {"http://pdf.example/editor", std::nullopt},
      {"ornel-pdf://editor?env=dev", LinkEnvironment::Dev},
      {"ornel-pdf:/editor", LinkEnvironment::Prod},
      {"ornel-pdf://editor?env=DEV", LinkEnvironment::Prod},
      {"ornel-pdf://x/editor", std::nullopt},
      {"https://pdf.example/editor?" + std::string(2048, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_link_environment(c.text, "pdf.example", "dev.example"), c.env) << c.text.substr(0, 60);
  }
}

TEST(LaunchArgs, FlagsAndTheFirstPdf) {
  testing::TempDir dir;
  const auto txt = dir.write("a.txt", "x").string();
  const auto b = dir.write("b.PDF", "%PDF-").string();
  const auto c = dir.write("c.pdf", "%PDF-").string();
  const std::vector<std::string> args = {"/usr/bin/ornel-desktop", "-x", (dir / "missing.pdf").string(), txt, b, c,
                                         "--PRINT"};
  // The program path, the -x option, a missing file and a .txt file are skipped. That makes b.PDF,
  // with its upper-case extension, the first PDF.
  EXPECT_EQ(first_pdf_argument(args), std::filesystem::path(b));
  // Flags are compared without case, so --PRINT matches.
  EXPECT_TRUE(has_flag(args, "--print"));
  EXPECT_FALSE(has_flag(args, "--about"));
  const std::vector<std::string> only_path = {"--about"};
  EXPECT_FALSE(has_flag(only_path, "--about"));  // the program path is never an option
  EXPECT_EQ(first_pdf_argument(only_path), std::nullopt);
}

}  // namespace
}  // namespace ornel

// The file manager's front-ends: the thumbnailer writes the provider's picture as a PNG, the
// desktop entry's actions start the desktop program through the context-menu command.
#include <cairo.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "ctxmenu/menu_command.h"
#include "shellext_test_support.h"

namespace ornel::shellext {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder for inputs and outputs.
class Frontends : public testing::ShellextTest {
 protected:
  ornel::testing::TempDir dir;
};

// The size of a decoded PNG plus two sample pixels taken from the middle column.
struct Png {
  int width = 0;
  int height = 0;
  std::uint32_t top = 0;     // pixel in the middle of the first row (cairo ARGB word)
  std::uint32_t bottom = 0;  // and of the last
};

// cairo returns a surface object even when decoding fails, so the status is checked and the
// surface is destroyed on both paths; nullopt means the file is not a readable PNG.
std::optional<Png> read_png(const fs::path& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Png png;
  png.width = cairo_image_surface_get_width(s);
  png.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // Rows are stride bytes apart, which may be more than width times four, so the last row is
  // located by stride. Each pixel is read as one native 32-bit word, so 0xFFFF0000 has alpha FF
  // and red FF.
  png.top = reinterpret_cast<const std::uint32_t*>(data)[png.width / 2];
  png.bottom =
      reinterpret_cast<const std::uint32_t*>(data + (png.height - 1) * stride)[png.width / 2];
  cairo_surface_destroy(s);
  return png;
}

// A 595 by 842 page at size 256 keeps its aspect: the height takes 256, and the width is
// 256*595/842, about 180.9, written as 181.
TEST_F(Frontends, ThumbnailerWritesThePicture) {
  // The space in the file name checks that the path reaches the program as one argument.
  const auto pdf = dir.write("in put.pdf", testing::cairo_pdf({{595, 842, true}}));
  const auto out = dir / "out.png";
  ASSERT_EQ(
      testing::run_program({ORNEL_SHELLEXT_THUMBNAILER, "-s", "256", pdf.string(), out.string()}),
      0);
  const auto png = read_png(out);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 181);
  EXPECT_EQ(png->height, 256);
  EXPECT_EQ(png->top, 0xFFFF0000u) << "opaque red at the top";
  EXPECT_EQ(png->bottom, 0xFFFFFFFFu) << "opaque white below";
  // In a PNG file the first 26 bytes cover the 8-byte signature and the IHDR length, type, width
  // and height. Bytes 24 and 25 are the bit depth and the color type, and color type 2 is
  // truecolor without alpha.
  std::ifstream in(out, std::ios::binary);
  std::string header(26, '\0');
  ASSERT_TRUE(in.read(header.data(), 26));
  EXPECT_EQ(header[24], 8) << "8 bits a sample";
  EXPECT_EQ(header[25], 2) << "an opaque picture is written as RGB, without alpha";
}

TEST_F(Frontends, ThumbnailerTakesUnencodableNamesAsAStream) {
  // The name holds a 0xFF byte, which is not valid UTF-8. A landscape 842 by 595 page at 128 gives
  // width 128 and height 128*595/842, about 90.4, written as 90.
  const auto pdf = dir.write("bad\xFFname.pdf", testing::cairo_pdf({{842, 595, false}}));
  const auto out = dir / "out.png";
  ASSERT_EQ(
      testing::run_program({ORNEL_SHELLEXT_THUMBNAILER, "-s", "128", pdf.string(), out.string()}),
      0);
  const auto png = read_png(out);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 128);
  EXPECT_EQ(png->height, 90);
}

// Exit codes: 1 for a PDF that cannot be drawn, with no output file left behind; 2 for a size that
// is not a number or for missing arguments.
TEST_F(Frontends, ThumbnailerFailures) {
  const auto out = dir / "out.png";
  const auto damaged = dir.write("damaged.pdf", "%PDF-1.4\nnothing\n");
  EXPECT_EQ(testing::run_program(
                {ORNEL_SHELLEXT_THUMBNAILER, "-s", "256", damaged.string(), out.string()}),
            1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(
      testing::run_program({ORNEL_SHELLEXT_THUMBNAILER, "-s", "x", damaged.string(), out.string()}),
      2);
  EXPECT_EQ(testing::run_program({ORNEL_SHELLEXT_THUMBNAILER, damaged.string()}), 2);
}

TEST_F(Frontends, ShellCommandStartsTheProgram) {
  // The installed layout: front-end and library in one folder, the program one folder up.
  const fs::path bin = dir / "app" / "lib";
  testing::copy_library(bin);
  fs::copy_file(ORNEL_SHELLEXT_SHELL_COMMAND, bin / "ornel-pdf-shell-command");
  const fs::path stub = dir / "app" / "ornel-desktop";
  testing::write_stub_program(stub);
  // PATH points nowhere, so the program can only be found relative to the front-end's folder.
  testing::EnvGuard path("PATH", std::string("/nonexistent"));
  const std::string command = (bin / "ornel-pdf-shell-command").string();

  // Only the arguments passed to the program are checked, so the file only needs a PDF header.
  const auto a = dir.write("a b.pdf", "%PDF-1.4\n");
  ASSERT_EQ(testing::run_program({command, "print", a.string()}), 0);
  EXPECT_EQ(testing::wait_for_launches(stub, 1),
            (std::vector<std::vector<std::string>>{{"--print", a.string()}}));
  ASSERT_EQ(testing::run_program({command, "about"}), 0);
  EXPECT_EQ(testing::wait_for_launches(stub, 2).back(), (std::vector<std::string>{"--about"}));
  // delete is not a known action, so the command exits with 2 and no launch is expected.
  EXPECT_EQ(testing::run_program({command, "delete", a.string()}), 2);

  // With the program gone, an action that needs it exits with 1.
  fs::remove(stub);
  EXPECT_EQ(testing::run_program({command, "online"}), 1);
}

// A shell unloads the library whenever it may and loads it again later.
TEST_F(Frontends, LibraryDrawsAgainAfterBeingUnloaded) {
  // Two copies of the library at different paths; the probe is given the first, the second and
  // then the first again.
  const auto pdf = dir.write("a.pdf", testing::cairo_pdf({{595, 842, true}}));
  const auto first = testing::copy_library(dir / "one");
  const auto second = testing::copy_library(dir / "two");
  EXPECT_EQ(testing::run_program({ORNEL_SHELLEXT_RELOAD_PROBE, pdf.string(), first.string(),
                                  second.string(), first.string()}),
            0);
}

// The desktop entry's actions carry the submenu's titles in the five languages.
TEST(DesktopEntry, ActionsMatchTheSubmenu) {
  std::ifstream in(fs::path(ORNEL_SHELLEXT_DATA_DIR) / "ornel-pdf-shellext.desktop");
  ASSERT_TRUE(in);
  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string group;
  std::string line;
  // A minimal key-file reader. A line starting with '[' opens a group named by what lies between
  // the brackets. Any other line with '=' stores key and value in the current group, split at the
  // first '='. Lines without '=' are skipped.
  while (std::getline(in, line)) {
    if (line.starts_with('[')) {
      group = line.substr(1, line.size() - 2);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      groups[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  EXPECT_EQ(groups["Desktop Entry"]["Name"], kRootTitle);
  // The list keeps the submenu's order and ends with ';'.
  EXPECT_EQ(groups["Desktop Entry"]["Actions"], "open;print;online;about;");
  struct Action {
    const char* id;
    MenuItemKind kind;
    bool files;
  };
  // files marks the actions that act on the selected files; only those get a trailing %F in Exec.
  const std::array<Action, 4> actions = {
      Action{"open", MenuItemKind::Open, true}, Action{"print", MenuItemKind::Print, true},
      Action{"online", MenuItemKind::Online, false}, Action{"about", MenuItemKind::About, false}};
  // The plain Name key carries the English title.
  const std::array<std::pair<const char*, TitleLanguage>, 5> languages = {
      std::pair{"Name[it]", TitleLanguage::Italian}, std::pair{"Name", TitleLanguage::English},
      std::pair{"Name[fr]", TitleLanguage::French}, std::pair{"Name[de]", TitleLanguage::German},
      std::pair{"Name[es]", TitleLanguage::Spanish}};
  for (const Action& a : actions) {
    auto& g = groups[std::string("Desktop Action ") + a.id];
    for (const auto& [key, language] : languages) {
      EXPECT_EQ(g[key], menu_title(a.kind, language)) << a.id << " " << key;
    }
    // For example "ornel-pdf-shell-command print %F" and "ornel-pdf-shell-command about".
    EXPECT_EQ(g["Exec"], std::string("ornel-pdf-shell-command ") + a.id + (a.files ? " %F" : ""));
  }
}

TEST(ThumbnailerEntry, RunsTheThumbnailerForPdf) {
  std::ifstream in(fs::path(ORNEL_SHELLEXT_DATA_DIR) / "ornel-pdf.thumbnailer");
  std::stringstream s;
  s << in.rdbuf();
  // Substring checks, so the Exec line must appear exactly, including its newline.
  EXPECT_NE(s.str().find("Exec=ornel-pdf-thumbnailer -s %s %i %o\n"), std::string::npos);
  EXPECT_NE(s.str().find("MimeType=application/pdf;"), std::string::npos);
}

}  // namespace
}  // namespace ornel::shellext

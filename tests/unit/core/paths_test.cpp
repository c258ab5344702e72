/*
 * Checks the path helpers: textual comparison with same_path, file-system comparison with
 * same_file, PDF name tests and display names, file URL decoding with a resumable cursor, PathSet
 * deduplication, and the checks run before a save. Each table test feeds its rows through one
 * helper and prints the inputs on failure, so the failing row is visible.
 */
#include "core/paths.h"

#include "core/base64.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

TEST(Paths, SamePath) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Comparison is purely textual. Repeated slashes, "." segments and a trailing slash fold away.
  // Case still matters, ".." is not resolved, a leading "./" keeps a relative path apart from the
  // bare name, and an absolute path never equals a relative one.
  const Case cases[] = {
      {"/docs/a.pdf", "//docs//a.pdf", true},
      {"/docs/a.pdf", "/docs/./a.pdf", true},
      {"/docs/", "/docs", true},
      {"/docs/a.pdf", "/Docs/a.pdf", false},
      {"/docs/../a.pdf", "/a.pdf", false},
      {"./a", "a", false},
      {"a/./b", "a/b", true},
      {"/a", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(Paths, SameFileFollowsTheFileSystem) {
  testing::TempDir dir;
  // The symlink points at a real file, so same_file can only succeed by resolving it; the ".." on
  // the next line is resolved the same way.
  const auto file = dir.write("x/a.pdf", "%PDF-");
  std::filesystem::create_symlink(file, dir / "link.pdf");
  EXPECT_TRUE(same_file(file, dir / "link.pdf"));
  EXPECT_TRUE(same_file(dir / "x/../x/a.pdf", file));
  EXPECT_FALSE(same_file(dir / "missing.pdf", file));
  // Neither spelling exists, yet they are expected to match, while a missing path never matches an
  // existing file.
  EXPECT_TRUE(same_file(dir / "missing.pdf", dir / "./missing.pdf"));
}

TEST(Paths, PdfTestAndNames) {
  struct Case {
    const char* path;
    bool pdf;
  };
  // The test ignores case and looks only at the last extension. ".pdf" alone is a name with no
  // extension, and a trailing slash does not hide the extension.
  const Case cases[] = {{"x.PDF", true}, {"/a/x.Pdf", true}, {"x.pdf.txt", false}, {"x", false},
                        {".pdf", false}, {"/a.pdf/", true},  {"x.pdff", false},   {"x.\xFF", false}};
  for (const auto& c : cases) EXPECT_EQ(is_pdf_path(c.path), c.pdf) << c.path;
  EXPECT_EQ(file_name_or_default("/a/b.pdf"), "b.pdf");
  // The root has no file name, so the fallback name comes back.
  EXPECT_EQ(file_name_or_default("/"), "document.pdf");
  // A byte that is not valid UTF-8 is replaced in the displayed text rather than dropped.
  EXPECT_EQ(display_path("/a/\xFF.pdf"), "/a/\xEF\xBF\xBD.pdf");
}

TEST(Paths, FileUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // Only an empty host or localhost is accepted, the scheme ignores case, and escapes are decoded.
  // An escape that yields invalid UTF-8, a slash inside a segment or a NUL byte makes the whole
  // URL refused.
  const Case cases[] = {
      {"file:///home/u/a%20b.pdf", "/home/u/a b.pdf"},
      {"file://localhost/tmp/x.pdf", "/tmp/x.pdf"},
      {"FILE:///tmp/x.pdf", "/tmp/x.pdf"},
      {"file:///", "/"},
      {"file://server/share/x.pdf", std::nullopt},
      {"file:///tmp/%FF.pdf", std::nullopt},
      {"file:///tmp/a%2Fb", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"https://host/x.pdf", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = file_url_to_path(c.url);
    if (c.path) {
      ASSERT_TRUE(got.has_value()) << c.url;
      EXPECT_EQ(got->string(), *c.path) << c.url;
    } else {
      EXPECT_FALSE(got.has_value()) << c.url;
    }
  }
  const std::vector<std::string> roots = {"https://x/", "file:///a", "bad", "file:///b"};
  // first_file_url_path moves cursor past what it reads. The first call skips the web URL and
  // returns the second entry, the next skips "bad" and returns the fourth, and the third finds
  // nothing left.
  std::size_t cursor = 0;
  EXPECT_EQ(first_file_url_path(roots, cursor), std::filesystem::path("/a"));
  EXPECT_EQ(first_file_url_path(roots, cursor), std::filesystem::path("/b"));
  EXPECT_EQ(first_file_url_path(roots, cursor), std::nullopt);
}

TEST(Paths, PathSetUsesSamePath) {
  PathSet set;
  EXPECT_TRUE(set.insert_path("/a/b.pdf"));
  // Duplicates are judged by same_path, so the doubled slash is refused while a change of case is
  // a new member.
  EXPECT_FALSE(set.insert_path("/a//b.pdf"));
  EXPECT_TRUE(set.insert_path("/a/B.pdf"));
  EXPECT_EQ(set.members().size(), 2u);
}

TEST(Paths, SaveChecks) {
  EXPECT_EQ(check_save_path("").error(), "empty save path");
  EXPECT_EQ(check_save_path("/out/report").value(), std::filesystem::path("/out/report.pdf"));
  EXPECT_EQ(check_save_path("/out/report.PDF").value(), std::filesystem::path("/out/report.PDF"));
  EXPECT_EQ(check_save_path("/out/report.docx").error(), "only PDF files can be saved");
  EXPECT_EQ(check_save_path("/out/report.").error(), "only PDF files can be saved");

  // Text that is not valid base64 is refused before any size check.
  EXPECT_FALSE(check_save_size("!!!!").has_value());
  EXPECT_EQ(kMaxSaveBytes, 120u * 1024 * 1024);
  // Both 10 and 11 bytes encode to 16 characters, so only the decoded byte count can tell these
  // two apart against the 10-byte limit.
  EXPECT_TRUE(check_save_size(base64_encode(std::string(10, 'x')), 10).has_value());
  EXPECT_EQ(check_save_size(base64_encode(std::string(11, 'x')), 10).error(),
            "file too large to save in the desktop shell");
}

}  // namespace
}  // namespace ornel

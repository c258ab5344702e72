/*
 * Tests how a PDF is tied to an editor window in `Documents` and then read or written through it.
 * `record_window_document` offers a file to a window. `load_open_file` serves only that window's
 * offered file and records the loaded path. `save_file_path` writes only to the path that was
 * loaded, and `find_window_with_path` uses both the offered and loaded paths to tell which window
 * holds a file. The order matters: a save is refused until a load has succeeded.
 */
#include "shell/documents.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::TempDir;

TEST(Documents, NoticeJson) {
  TempDir dir;
  // The name holds double quotes, to check JSON escaping in both `path` and `name`. The 12345-byte
  // body checks `size`.
  const auto f = dir.write("a \"b\".pdf", std::string(12345, 'x'));
  const OpenNotice n = build_open_notice(f);
  EXPECT_EQ(open_notice_json(n),
            "{\"path\":\"" + dir.path().string() +
                "/a \\\"b\\\".pdf\",\"name\":\"a \\\"b\\\".pdf\",\"mime\":\"application/pdf\","
                "\"size\":12345}");
  // A missing file gives size 0 rather than an error.
  EXPECT_EQ(build_open_notice(dir / "missing.pdf").size, 0u);
  // A path with no file name falls back to "document.pdf".
  EXPECT_EQ(build_open_notice("/").name, "document.pdf");
  EXPECT_TRUE(open_from_path_script(n).starts_with(
      "window.__ornelOpenFromPath && window.__ornelOpenFromPath({"));
}

TEST(Documents, RecordChecksAndKeepsLoadedPath) {
  TempDir dir;
  Documents docs;
  const auto pdf = dir.write("A.PDF", "%PDF-");
  // A name ending in ".pdf.txt" is refused as not a PDF, while "A.PDF" below is accepted, so the
  // extension check ignores case.
  EXPECT_EQ(record_window_document(&docs, "editor-0", dir / "x.pdf.txt").error(), "not a pdf");
  EXPECT_EQ(record_window_document(&docs, "editor-0", dir / "missing.pdf").error(),
            "file not found: " + (dir / "missing.pdf").string());
  (**docs.windows.lock())["editor-0"].loaded_path = "/old.pdf";
  ASSERT_TRUE(record_window_document(&docs, "editor-0", pdf).has_value());
  const auto entry = document_entry(docs, "editor-0");
  EXPECT_EQ(entry->path, pdf);
  EXPECT_EQ(entry->loaded_path, std::filesystem::path("/old.pdf"));
  // Twice the same notice until another document replaces it.
  EXPECT_EQ(pending_open_notice(docs, "editor-0")->path, pdf.string());
  EXPECT_EQ(pending_open_notice(docs, "editor-0")->path, pdf.string());
  EXPECT_FALSE(pending_open_notice(docs, "editor-9").has_value());
}

TEST(Documents, FindWindowWithPath) {
  TempDir dir;
  const auto a = dir.write("a.pdf", "%PDF-");
  const auto b = dir.write("b.pdf", "%PDF-");
  StateRegistry reg;
  register_desktop_states(reg);
  auto& docs = *reg.find<Documents>();
  auto set_has_doc = [&](const std::string& label, bool v) {
    (**reg.find<Menus>()->windows.lock())[label].has_document = v;
  };
  const std::vector<EditorWindowInfo> windows = {
      {"editor-0", ""}, {"editor-1", ""}, {"editor-2", ""}};

  (**docs.windows.lock())["editor-1"].path =
      a;  // offered, not fetched: held whatever the page says
  EXPECT_EQ(find_window_with_path(reg, windows, dir / "./a.pdf"), "editor-1");

  (**docs.windows.lock())["editor-1"].loaded_path =
      a;  // fetched: held only while the page has a document
  // Once a loaded path exists, the offer no longer counts, and the window holds the file only
  // while its page reports a document.
  EXPECT_EQ(find_window_with_path(reg, windows, a), std::nullopt);
  set_has_doc("editor-1", true);
  EXPECT_EQ(find_window_with_path(reg, windows, a), "editor-1");

  (**docs.windows.lock())["editor-2"].loaded_path = b;  // no offer, fetched earlier
  EXPECT_EQ(find_window_with_path(reg, windows, b), std::nullopt);
  set_has_doc("editor-2", true);
  EXPECT_EQ(find_window_with_path(reg, windows, b), "editor-2");

  StateRegistry empty;
  // A registry without the desktop states finds nothing.
  EXPECT_EQ(find_window_with_path(empty, windows, a), std::nullopt);
}

TEST(Documents, LoadOpenFileServesOnlyTheWindowsDocument) {
  TempDir dir;
  Documents docs;
  const auto pdf = dir.write("doc.pdf", "%PDF-1.7 body");
  std::filesystem::create_symlink(pdf, dir / "link.pdf");
  const auto other = dir.write("other.pdf", "%PDF-");

  // Before any file is recorded, every path is refused.
  EXPECT_EQ(load_open_file(docs, "editor-0", pdf.string()).error(),
            "file is not in the desktop open queue");
  ASSERT_TRUE(record_window_document(&docs, "editor-0", pdf).has_value());
  // Another file, or the same file asked for by another window, is refused with the same message.
  EXPECT_EQ(load_open_file(docs, "editor-0", other.string()).error(),
            "file is not in the desktop open queue");
  EXPECT_EQ(load_open_file(docs, "editor-1", pdf.string()).error(),
            "file is not in the desktop open queue");

  // A symlink to the recorded file is accepted. Its bytes are the target's, and the link's own
  // path is stored as `loaded_path`.
  const auto bytes = load_open_file(docs, "editor-0", (dir / "link.pdf").string());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.7 body");
  EXPECT_EQ(document_entry(docs, "editor-0")->loaded_path, dir / "link.pdf");

  // The limit: exactly at it passes, one byte more is refused.
  EXPECT_TRUE(load_open_file(docs, "editor-0", pdf.string(), 13).has_value());
  EXPECT_EQ(load_open_file(docs, "editor-0", pdf.string(), 12).error(),
            "file too large to open in the desktop shell");
  // The default limit is 80 MiB.
  EXPECT_EQ(kMaxOpenBytes, 80u * 1024 * 1024);
}

TEST(Documents, SaveFilePathRules) {
  TempDir dir;
  Documents docs;
  const auto pdf = dir.write("doc.pdf", "original");
  const std::string data = base64_encode(std::string_view("%PDF-new"));
  ASSERT_TRUE(record_window_document(&docs, "editor-0", pdf).has_value());

  // A save needs a prior successful load of the path; having only recorded the file is not enough.
  EXPECT_EQ(save_file_path(docs, "editor-0", pdf.string(), data).error(),
            "file is not the current desktop document");
  ASSERT_TRUE(load_open_file(docs, "editor-0", pdf.string()).has_value());

  struct Case {
    std::string path;
    std::string base64;
    std::string error;
  };
  // Traced refusals with a limit of 8: an empty path; a ".pdfa" extension; "./doc.pdf", which is
  // not matched to the loaded path here, unlike in `find_window_with_path`; invalid base64, whose
  // decoder message is passed through; and 9 decoded bytes, which exceed the limit.
  const Case refused[] = {
      {"", data, "empty save path"},
      {(dir / "doc.pdfa").string(), data, "only PDF files can be saved"},
      {(dir / "./doc.pdf").string(), data, "file is not the current desktop document"},
      {pdf.string(), "%%%", "Invalid symbol 37, offset 0."},
      {pdf.string(), base64_encode(std::string(9, 'x')),
       "file too large to save in the desktop shell"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(save_file_path(docs, "editor-0", c.path, c.base64, 8).error(), c.error) << c.path;
    // No refused save touches the file.
    EXPECT_EQ(TempDir::read(pdf), "original");
  }
  // "%PDF-new" decodes to exactly 8 bytes, so a limit of 8 passes.
  ASSERT_TRUE(save_file_path(docs, "editor-0", pdf.string(), data, 8).has_value());
  EXPECT_EQ(TempDir::read(pdf), "%PDF-new");
}

TEST(Documents, SaveThroughALinkWritesTheLinkedFile) {
  TempDir dir;
  Documents docs;
  const auto real = dir.write("real/doc.pdf", "original");
  std::filesystem::create_symlink(real, dir / "link.pdf");
  const auto link = dir / "link.pdf";
  ASSERT_TRUE(record_window_document(&docs, "editor-0", link).has_value());
  ASSERT_TRUE(load_open_file(docs, "editor-0", link.string()).has_value());
  ASSERT_TRUE(
      save_file_path(docs, "editor-0", link.string(), base64_encode(std::string_view("%PDF-new")))
          .has_value());
  // Saving through the link writes the target file and keeps the link a symlink.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::read(real), "%PDF-new");
}

}  // namespace
}  // namespace ornel

/*
 * Tests the watcher that spots PDF files arriving in watched folders and raises a notice for them,
 * along with the folder listing it reads and the notice window it shows. The ScriptedWatcher
 * fixture feeds the watcher a listing held in a map instead of the disk, and each call to pass()
 * is one round over the folder list in m_received. The watcher keeps what it has seen from one
 * pass to the next. So the order of the file(), remove(), folders() and pass() calls in each test
 * is the scenario itself.
 */
#include "services/received_pdfs.h"

#include <gtest/gtest.h>

#include "host/local_url.h"
#include "shell/recent_writes.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using Kind = ListedEntry::Kind;
using testing::FakeHost;
using testing::FakeWindow;
using testing::TempDir;

TEST(ReceivedRule, WhichEntriesCount) {
  struct Case {
    const char* name;
    Kind kind;
    bool counts;
  };
  // Only regular files whose name ends in .pdf, in any letter case, count. A name starting with a
  // dot or with ~$, a bare .pdf, a longer extension, a partial download, a folder or a link does
  // not count, whatever the size.
  const Case cases[] = {
      {"a.pdf", Kind::File, true},       {"B.PDF", Kind::File, true},
      {"c.Pdf", Kind::File, true},       {"d.pdf.part", Kind::File, false},
      {"e.pdfx", Kind::File, false},     {".hidden.pdf", Kind::File, false},
      {"~$lock.pdf", Kind::File, false}, {".pdf", Kind::File, false},
      {"noext", Kind::File, false},      {"folder.pdf", Kind::Directory, false},
      {"link.pdf", Kind::Link, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counts_as_pdf(ListedEntry{fs::path("/in") / c.name, c.kind, 10}), c.counts) << c.name;
  }
}

// A watcher over a scripted listing: each folder's entries as the test sets them.
class ScriptedWatcher : public ::testing::Test {
 protected:
  // Lists a folder from m_listing. A folder with no key is unlistable and gives nullopt, unlike an
  // empty vector, which is a listable empty folder.
  ScriptedWatcher()
      : m_watcher([this](const fs::path& folder) -> std::optional<std::vector<ListedEntry>> {
          const auto it = m_listing.find(folder);
          if (it == m_listing.end()) return std::nullopt;
          return it->second;
        }) {}

  // Replaces the watched folder list while holding its lock.
  void folders(std::vector<fs::path> list) {
    auto guard = m_received.folders.lock();
    **guard = std::move(list);
  }
  void file(const fs::path& path, std::uint64_t size) {
    // Drops any earlier entry for the same path, so calling file() again only changes the recorded
    // size.
    auto& entries = m_listing[path.parent_path()];
    std::erase_if(entries, [&](const ListedEntry& e) { return e.path == path; });
    entries.push_back(ListedEntry{path, Kind::File, size});
  }
  void remove(const fs::path& path) {
    std::erase_if(m_listing[path.parent_path()],
                  [&](const ListedEntry& e) { return e.path == path; });
  }
  std::optional<fs::path> pass() { return m_watcher.pass(m_received); }
  std::optional<fs::path> latest() { return **m_received.latest.lock(); }

  std::map<fs::path, std::vector<ListedEntry>> m_listing;
  ReceivedPdfs m_received;
  ReceivedWatcher m_watcher;
};

TEST_F(ScriptedWatcher, AFileIsAnnouncedOnceItsSizeHoldsForOneInterval) {
  file("/in/old.pdf", 50);
  // Touching the key keeps the folder listable even when it holds no files.
  m_listing["/in"];
  folders({"/in"});
  EXPECT_EQ(pass(), std::nullopt);  // first pass: what is there is known
  // new.pdf is seen at 100, then changes to 200, and is announced on the next pass that still
  // finds 200, so the size must match across two passes in a row.
  file("/in/new.pdf", 100);
  EXPECT_EQ(pass(), std::nullopt);  // first seen
  file("/in/new.pdf", 200);         // the second step of its writing
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::optional<fs::path>("/in/new.pdf"));
  EXPECT_EQ(latest(), std::optional<fs::path>("/in/new.pdf"));
  EXPECT_EQ(pass(), std::nullopt);  // once
  EXPECT_EQ(pass(), std::nullopt);
  // An empty file waits for content.
  file("/in/empty.pdf", 0);
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::nullopt);
  // A size of 0 never starts the wait. The 10 here is the first size counted, and the next pass
  // that also finds 10 announces the file.
  file("/in/empty.pdf", 10);
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::optional<fs::path>("/in/empty.pdf"));
  // A file that disappears and comes back is new again; the old one never was announced.
  remove("/in/new.pdf");
  EXPECT_EQ(pass(), std::nullopt);
  file("/in/new.pdf", 200);
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::optional<fs::path>("/in/new.pdf"));
}

TEST_F(ScriptedWatcher, OneNoticePerPassForTheLastArrival) {
  // The empty listings make both folders listable, so the first pass records them with nothing in
  // them.
  m_listing["/a"];
  m_listing["/b"];
  folders({"/a", "/b"});
  EXPECT_EQ(pass(), std::nullopt);
  file("/a/z.pdf", 5);
  file("/b/2.pdf", 5);
  file("/b/1.pdf", 5);
  // All three files are first seen on this pass and become stable together on the next one.
  EXPECT_EQ(pass(), std::nullopt);
  // The last folder with arrivals, its greatest path.
  EXPECT_EQ(pass(), std::optional<fs::path>("/b/2.pdf"));
  EXPECT_EQ(pass(), std::nullopt);  // the others are only remembered
  EXPECT_EQ(pass(), std::nullopt);
}

TEST_F(ScriptedWatcher, FilesOfTheProgramAndSilentArrivals) {
  m_listing["/in"];
  folders({"/in"});
  pass();
  // The path is recorded as one the program writes, so when it turns up it is treated as known.
  remember_download(m_received, "/in/downloaded.pdf", std::chrono::steady_clock::now());
  file("/in/downloaded.pdf", 7);
  pass();
  EXPECT_EQ(pass(), std::nullopt);  // written by the program itself
  // With notices off, arrivals are remembered but nothing is shown or stored.
  m_received.notify = false;
  file("/in/quiet.pdf", 7);
  pass();
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(latest(), std::nullopt);
  // Turning notices back on does not bring up the arrival that was remembered while they were off.
  m_received.notify = true;
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::nullopt);
}

TEST_F(ScriptedWatcher, FoldersThatComeGoAndCannotBeListed) {
  folders({"/late"});
  EXPECT_EQ(pass(), std::nullopt);  // cannot be listed: seen, nothing known
  // Once the folder can be listed, its files are treated as arrivals: x.pdf is seen on one pass
  // and announced on the next.
  file("/late/x.pdf", 3);
  pass();
  EXPECT_EQ(pass(), std::optional<fs::path>("/late/x.pdf"));

  // Removed and added again: a silent first pass.
  file("/late/y.pdf", 3);
  // Dropping the folder from the list and adding it back makes the next pass a first pass, so
  // y.pdf is taken as already there.
  folders({});
  pass();
  folders({"/late"});
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(pass(), std::nullopt);
  // A poisoned folder list counts as empty for the pass.
  folders({"/late"});
  // Leaving this scope by an exception while the guard is held is what poisons the list here, and
  // pass() must still return normally.
  try {
    auto guard = m_received.folders.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(pass(), std::nullopt);
}

TEST(ReceivedListing, TheFoldersOwnEntriesWithTheirKindsAndSizes) {
  TempDir dir;
  dir.write("in/a.pdf", "12345");
  // The folder named like a PDF, with a file inside it, checks that only the folder's direct
  // entries are listed.
  fs::create_directories(dir / "in" / "sub.pdf");
  dir.write("in/sub.pdf/inner.pdf", "x");
  // The link must be reported as a link, not as the file it points to.
  fs::create_symlink(dir / "in" / "a.pdf", dir / "in" / "link.pdf");
  auto entries = list_folder(dir / "in");
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, std::pair<Kind, std::uint64_t>> seen;
  for (const auto& e : *entries) seen[e.path.filename().string()] = {e.kind, e.size};
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["a.pdf"], std::make_pair(Kind::File, std::uint64_t{5}));
  EXPECT_EQ(seen["sub.pdf"].first, Kind::Directory);
  EXPECT_EQ(seen["link.pdf"].first, Kind::Link);
  // A folder that does not exist gives nullopt rather than an empty list.
  EXPECT_FALSE(list_folder(dir / "missing").has_value());
}

TEST(ReceivedNotice, PlacedTwelveLogicalPixelsFromTheWorkAreasCorner) {
  struct Case {
    host::Rect work;
    double scale;
    host::PhysicalPosition expected;
  };
  // The notice is 380 x 148 logical pixels plus a 12-pixel margin, all scaled. At 1.5 that is 570
  // + 18 across and 222 + 18 down, taken off the work area's right and bottom edges. The third
  // case shows the position is not clamped and can fall left of or above the area.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, {1920 - 392, 1040 - 160}},
      {{1920, 30, 2560, 1410}, 1.5, {1920 + 2560 - (570 + 18), 30 + 1410 - (222 + 18)}},
      {{0, 0, 100, 100}, 1.25, {100 - (475 + 15), 100 - (185 + 15)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notice_position(host::Monitor{c.work, c.work, c.scale, true}), c.expected) << c.scale;
  }
}

TEST(ReceivedNotice, ShownUnfocusedAtThePrimaryMonitorThenReloadedInPlace) {
  FakeHost host{host::AppSpec{}};
  // Only the second monitor is primary. The notice is placed in its work area, so the height used
  // is 1040, not the full 1080.
  host.set_monitors({host::Monitor{{0, 0, 800, 600}, {0, 0, 800, 600}, 1.0, false},
                     host::Monitor{{800, 0, 1920, 1080}, {800, 0, 1920, 1040}, 1.0, true}});
  show_received_notice(host);
  FakeWindow* notice = host.fake_window("pdf-received");
  ASSERT_NE(notice, nullptr);
  const host::WindowOptions& o = notice->options();
  EXPECT_EQ(o.url, host::local_page_url("ricevuto"));
  EXPECT_EQ(o.title, "Ornel PDF");
  EXPECT_EQ(o.inner_size, (host::LogicalSize{380, 148}));
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.resizable);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.focused);
  EXPECT_FALSE(o.visible);  // made hidden, placed, then shown
  EXPECT_FALSE(o.centered);
  EXPECT_TRUE(notice->is_visible());
  EXPECT_EQ(notice->outer_position(), (host::PhysicalPosition{800 + 1920 - 392, 1040 - 160}));

  (void)notice->hide();
  // With the window still there, a second notice makes no new window: it reloads the page with a
  // script and shows the window again.
  show_received_notice(host);
  EXPECT_EQ(host.created_labels().size(), 1u);
  EXPECT_EQ(notice->scripts(), std::vector<std::string>{"window.location.reload();"});
  EXPECT_TRUE(notice->is_visible());

  // No window can be made: nothing shown, the next notice tries again.
  (void)notice->destroy();
  // Creation is made to fail after the old window was destroyed, so no window is left under the
  // notice's label.
  host.fail_window_creation("no display");
  show_received_notice(host);
  EXPECT_EQ(host.fake_window("pdf-received"), nullptr);
}

}  // namespace
}  // namespace ornel

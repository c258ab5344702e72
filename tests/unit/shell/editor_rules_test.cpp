/*
 * Tests the rules behind the editor shell that can run without a live window: whether release
 * notes are due for a version, the one-shot pending flag, the document name shown for a window,
 * which window receives menu events, the editor-origin match and recent-probe check, and clipboard
 * grants.
 */
#include <gtest/gtest.h>

#include "shell/editor_rules.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LastVersion, NotesOnlyForANewVersionWithAutoOpen) {
  testing::TempDir dir;
  const DataDir data = dir.path();
  // No file, About opens by itself (no settings): notes due, nothing written yet.
  EXPECT_TRUE(last_version_needs_notes(data, "1.1.55"));
  // When notes are due the version file is left unwritten, so the call alone does not mark the
  // version as seen.
  EXPECT_FALSE(fs::exists(dir / "ultima-versione.txt"));
  // The same version with a line end counts as seen.
  dir.write("ultima-versione.txt", "1.1.55\r\n");
  EXPECT_FALSE(last_version_needs_notes(data, "1.1.55"));
  // autoOpen off: the version is recorded at once, without notes.
  fs::remove(dir / "ultima-versione.txt");
  // With autoOpen false in informazioni.json, the call writes the bare version with no line end
  // and reports that no notes are due.
  dir.write("informazioni.json", R"({"autoOpen": false})");
  EXPECT_FALSE(last_version_needs_notes(data, "1.1.55"));
  EXPECT_EQ(testing::TempDir::read(dir / "ultima-versione.txt"), "1.1.55");
  // No data folder at all: treated as a new version.
  EXPECT_TRUE(last_version_needs_notes(std::nullopt, "1.1.55"));
}

TEST(LastVersion, TheFlagIsTakenOnce) {
  // The flag is global: a take returns true once and clears it, so a second take is false.
  set_release_notes_pending();
  EXPECT_TRUE(take_release_notes_pending());
  EXPECT_FALSE(take_release_notes_pending());
}

TEST(CurrentDocument, NameFromPathElseTitle) {
  struct Case {
    std::optional<std::string> path, title;
    std::string expected;
  };
  // A path wins and gives its file name. Otherwise the title loses its leading prefix and every
  // trailing kItalian suffix, so the repeated suffix goes twice. A bare prefix is only trimmed,
  // and a suffix from another language stays. A title that leaves nothing gives document.pdf, and
  // so does having no title.
  const Case cases[] = {
      {"/home/u/Report.pdf", "Ornel PDF - other", "Report.pdf"},
      {std::nullopt, "Ornel PDF - Contratto.pdf \u2013 Assistente \u2013 Assistente",
       "Contratto.pdf"},
      {std::nullopt, "Ornel PDF - ", "Ornel PDF -"},
      {std::nullopt, "Bozza \u2013 Assistant",
       "Bozza \u2013 Assistant"},  // another language's suffix stays
      {std::nullopt, " \u2013 Assistente", "document.pdf"},
      {std::nullopt, std::nullopt, "document.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(current_document_name(c.path, c.title, kItalian), c.expected)
        << c.title.value_or("-");
  }
}

TEST(MenuEvents, FocusedWindowElseTheLast) {
  // Focus false and focus unknown both count as unfocused, so the last probe wins. A window
  // reporting true wins wherever it sits, and an empty list gives no target.
  const FocusProbe none[] = {{"editor-0", false}, {"editor-1", std::nullopt}, {"editor-2", false}};
  EXPECT_EQ(menu_event_target(none), "editor-2");
  const FocusProbe one[] = {{"editor-0", false}, {"editor-1", true}, {"editor-2", false}};
  EXPECT_EQ(menu_event_target(one), "editor-1");
  EXPECT_EQ(menu_event_target({}), std::nullopt);
}

TEST(PageLoad, EditorOriginAndRecentProbes) {
  // The editor URL is the reference origin. Its path and query play no part in the match.
  const Url editor = *parse_url("https://pdf.ornel.it/editor?shell=ornel-desktop&v=110");
  struct Case {
    std::string_view url;
    bool on_origin;
  };
  // A URL is on the origin when scheme, host and effective port all match. An explicit 443 equals
  // the https default. Port 8443, plain http, another host or the local scheme do not match.
  const Case cases[] = {
      {"https://pdf.ornel.it/editor", true},       {"https://pdf.ornel.it:443/other", true},
      {"https://pdf.ornel.it:8443/editor", false}, {"http://pdf.ornel.it/editor", false},
      {"https://pdf-dev.ornel.it/editor", false},  {"ornel://localhost/avvio", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_on_editor_origin(*parse_url(c.url), editor), c.on_origin) << c.url;

  const auto now = std::chrono::steady_clock::now();
  // A probe counts as recent when it is under 10 seconds old: 9.9 s is, exactly 10 s is not, and
  // no probe at all is not.
  EXPECT_TRUE(reachability_is_recent(now - 9900ms, now));
  EXPECT_FALSE(reachability_is_recent(now - 10s, now));
  EXPECT_FALSE(reachability_is_recent(std::nullopt, now));
}

TEST(Clipboard, OnlyTheEditorHostsOverHttps) {
  struct Case {
    std::string_view uri;
    bool granted;
  };
  // Reading the clipboard is granted only over https on the default port, to exactly one of the
  // two given hosts. A longer host that merely starts with the editor host is refused, and so is
  // text that does not parse as a URL.
  const Case cases[] = {
      {"https://pdf.ornel.it/editor", true},
      {"https://pdf-dev.ornel.it/x", true},
      {"https://pdf.ornel.it:8443/editor", false},
      {"http://pdf.ornel.it/editor", false},
      {"https://pdf.ornel.it.evil.example/editor", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grants_clipboard_read(c.uri, "pdf.ornel.it", "pdf-dev.ornel.it"), c.granted) << c.uri;
  }
}

}  // namespace
}  // namespace ornel

/*
 * Tests for the menu-state and image commands, each driven through the fake host's IPC invoke
 * path. Each test checks the effect on the editor window's menu bar, its injected scripts, the
 * stored menu state or a preview window. The Desktop fixture puts both command families in one
 * table and installs it as the invoke handler. It then creates one editor window and builds its
 * menus once, so every test starts from a built bar. Menu entries are read from a copy of the
 * window's current menu model, so a returned pointer is only good until the next lookup.
 */
#include <gtest/gtest.h>

#include "commands/image_commands.h"
#include "commands/menu_state_commands.h"
#include "shell/run_events.h"
#include "core/paths.h"
#include "platform/folders.h"
#include "shell/states.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "ui/menu_windows.h"

namespace ornel::commands {
namespace {

namespace fs = std::filesystem;
using host::IpcReply;
using host::IpcResult;
using testing::FakeHost;

// A host with the two families registered, the desktop states and one editor window.
struct Desktop {
  // editor_label only sets the created window's label; item() always reads the menu of "editor-0",
  // so lookups rely on the default label.
  explicit Desktop(const char* editor_label = "editor-0") {
    auto table = std::make_shared<CommandTable>();
    // Both families go into the same table; add_rows reports failure through its result, and
    // EXPECT lets the fixture carry on so the test body shows the effect.
    EXPECT_TRUE(table->add_rows(menu_state_commands()));
    EXPECT_TRUE(table->add_rows(image_commands()));
    host::AppBuilder builder;
    // The desktop states must be registered before the host is built, because the tests read and
    // write the Documents and Menus states through the host.
    register_desktop_states(*builder.spec().states);
    builder.invoke_handler(make_invoke_handler(table));
    host = std::make_unique<FakeHost>(std::move(builder));
    host::WindowOptions options;
    options.label = editor_label;
    options.url = "https://pdf.ornel.it/editor";
    options.title = "Ornel PDF";
    EXPECT_TRUE(host->create_window(std::move(options)));
    // Without this first build the window has no menu model, and item() would return nullptr for
    // every id.
    rebuild_all_menus(*host);
  }
  const host::MenuEntry* item(std::string_view id) {
    const auto menu = host->fake_window("editor-0")->menu();
    if (!menu) return nullptr;
    // The model is copied into the member so the entry pointer returned below points into storage
    // that outlives this call; the next item() call overwrites it.
    cached = *menu;
    return host::find_menu_entry(cached.menus, id);
  }
  std::unique_ptr<FakeHost> host;
  host::MenuBarModel cached;
};

// update_menu takes camelCase flags and replies null, while set_menu_state takes snake_case flags
// under "update"; a print flagged as pending runs at the first state update that has a document
// and is then cleared.
TEST(MenuStateCommands, FlagsReachTheBarAndAPendingPrintRunsOnce) {
  Desktop d;
  ASSERT_NE(d.item("edit.copy"), nullptr);
  EXPECT_EQ(
      d.host->invoke(
          "editor-0", "update_menu",
          Json{{"hasDoc", false}, {"isDirty", false}, {"canUndo", false}, {"canRedo", false}}),
      IpcResult(IpcReply(Json(nullptr))));
  EXPECT_FALSE(d.item("edit.copy")->enabled);

  // operator[] creates the Documents entry for the window if it is absent, then the pending print
  // is flagged directly, bypassing any command.
  d.host->state<Documents>()->windows.lock_anyway()->operator[]("editor-0").print_pending = true;
  const Json doc = {{"has_doc", true}, {"is_dirty", false}};
  EXPECT_TRUE(d.host->invoke("editor-0", "set_menu_state", Json{{"update", doc}}));
  EXPECT_TRUE(d.item("edit.copy")->enabled);  // clipboard flags follow has_doc
  // This second identical update must not print again, because the first one consumed
  // print_pending.
  EXPECT_TRUE(d.host->invoke("editor-0", "set_menu_state", Json{{"update", doc}}));
  const auto& scripts = d.host->fake_window("editor-0")->scripts();
  // Counts the injected scripts that name the quoted "file.print" id; exactly one means the
  // pending print ran once across both updates.
  EXPECT_EQ(std::count_if(
                scripts.begin(), scripts.end(),
                [](const std::string& s) { return s.find("\"file.print\"") != std::string::npos; }),
            1);
  // The stored per-window menu state is copied out under the lock; can_paste turned on with
  // has_doc, just as copy did.
  const WindowMenu stored = d.host->state<Menus>()->windows.lock_anyway()->at("editor-0");
  EXPECT_TRUE(stored.has_document);
  EXPECT_TRUE(stored.can_paste);
}

// Each command reports the first missing key under its own naming: set_menu_state rejects
// camelCase inside update and names has_doc, and update_menu names canUndo.
TEST(MenuStateCommands, ArgumentErrors) {
  Desktop d;
  EXPECT_EQ(d.host
                ->invoke("editor-0", "set_menu_state",
                         Json{{"update", {{"hasDoc", true}, {"isDirty", false}}}})
                .error(),
            "invalid args `update` for command `set_menu_state`: missing field `has_doc`");
  EXPECT_EQ(
      d.host->invoke("editor-0", "update_menu", Json{{"hasDoc", true}, {"isDirty", false}}).error(),
      "invalid args `canUndo` for command `update_menu`: command update_menu missing required key "
      "canUndo");
}

// get_file_icon answers with a JSON PNG payload whose width follows the size argument, here 48.
TEST(ImageCommands, IconsAndTheirErrors) {
  Desktop d;
  testing::TempDir dir;
  const fs::path text = dir.write("note.txt", "hello");
  auto icon =
      d.host->invoke("editor-0", "get_file_icon", Json{{"path", text.string()}, {"size", 48}});
  ASSERT_TRUE(icon) << icon.error();
  const Json& payload = std::get<Json>(*icon);
  EXPECT_EQ(payload["mime"], "image/png");
  EXPECT_EQ(payload["width"], 48);
  EXPECT_FALSE(payload["base64"].get<std::string>().empty());
  // A PDF that does not render falls back to the icon, 128 pixels by default.
  const fs::path broken = dir.write("broken.pdf", "%PDF-1.4 nothing");
  auto fallback = d.host->invoke("editor-0", "get_file_icon", Json{{"path", broken.string()}});
  ASSERT_TRUE(fallback) << fallback.error();
  // No size was given and the PDF could not be rendered, so the icon fallback uses its default of
  // 128.
  EXPECT_EQ(std::get<Json>(*fallback)["width"], 128);
}

// preview_file fails with "file not found: " plus the path for a missing file. Otherwise it opens
// one window labelled kPreviewLabel, titled with the file name, pointing at a generated HTML page.
TEST(ImageCommands, PreviewWindowIsReusedAndTheOldPageDeleted) {
  Desktop d;
  testing::TempDir dir;
  const fs::path missing = dir / "gone.pdf";
  EXPECT_EQ(d.host->invoke("editor-0", "preview_file", Json{{"path", missing.string()}}).error(),
            "file not found: " + missing.string());

  const fs::path file = dir.write("a <b>.pdf", "%PDF-1.4 nothing");
  ASSERT_TRUE(d.host->invoke("editor-0", "preview_file", Json{{"path", file.string()}}));
  auto* preview = d.host->fake_window(kPreviewLabel);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->title(), "a <b>.pdf");
  // The preview URL is a file URL; converting it back gives the page on disk so its content can be
  // checked.
  const auto first = file_url_to_path(preview->url());
  ASSERT_TRUE(first);
  const std::string page = testing::TempDir::read(*first);
  // The file name is HTML-escaped in the page title, so "a <b>.pdf" appears as "a &lt;b&gt;.pdf".
  EXPECT_NE(page.find("<title>a &lt;b&gt;.pdf</title>"), std::string::npos);
  EXPECT_NE(page.find("class=\"icon\""), std::string::npos);

  // A second preview reuses the same window: it still has only two labels, it is navigated once,
  // and the first page file is deleted.
  ASSERT_TRUE(d.host->invoke("editor-0", "preview_file", Json{{"path", file.string()}}));
  EXPECT_EQ(d.host->created_labels().size(), 2U);  // the editor and one preview window
  ASSERT_EQ(preview->navigations().size(), 1U);
  EXPECT_FALSE(fs::exists(*first));
  // Preview pages live in a folder placed directly inside the platform temporary folder.
  EXPECT_EQ(preview_temp_dir().parent_path(), platform::temp_dir());
}

TEST(ImageCommands, FileUrlsEncodeEveryOtherByte) {
  // Slashes, '.' and ASCII letters stay as they are. The space, '#', '?' and each of the two UTF-8
  // bytes of the accented letter are percent-encoded, so "a b" becomes "a%20b".
  EXPECT_EQ(file_url_of("/tmp/a b/é#?.html"), "file:///tmp/a%20b/%C3%A9%23%3F.html");
}

}  // namespace
}  // namespace ornel::commands

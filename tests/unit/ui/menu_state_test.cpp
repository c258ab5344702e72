/*
 * Tests how a window's menu record (WindowMenu) decides which items of a built menu bar are
 * enabled or checked. AppliedBar builds a bar, copies the bar's item tables into the record, then
 * has apply_menu_state push the record's flags through a MenuBarModelControl into that same bar.
 * The other tests cover reading the page's JSON report into a MenuStateUpdate and storing it,
 * resetting a record on page load, recognising open commands, and stopping the pass at the first
 * failing control call. The last group runs rebuild_menus over fake windows and a StateRegistry,
 * which holds records shared across windows.
 */
#include "ui/menu_state.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "shell/states.h"

namespace ornel {
namespace {

// A bar built for a window, its record holding the bar's tables, and the flags applied.
struct AppliedBar {
  // Built for "editor-1" with one window entry; the enabled and checked accessors read this bar
  // after apply_menu_state has changed it through the control.
  BuiltMenu built;
  WindowMenu record;

  // The default recents list holds one local entry, so "file.recent.0" exists; passing {} makes
  // the bar show the "file.recent.empty" placeholder instead.
  explicit AppliedBar(WindowMenu flags, std::vector<RecentDocument> recents = {{RecentKind::Local,
                                                                                "/a.pdf", "a.pdf"}})
      : built(build_menu(MenuInputs{
            "editor-1", {{"editor-1", "Ornel PDF"}}, std::move(recents), kEnglish, false})),
        record(std::move(flags)) {
    // apply_menu_state below works from the record, so the record must receive the bar's tables
    // first.
    adopt_menu_tables(record, built);
    // The control wraps built.bar itself, so every change lands in the bar that enabled() and
    // checked() inspect.
    MenuBarModelControl control(built.bar);
    const auto applied = apply_menu_state(record, control);
    // Throwing turns a failed pass into a test failure that carries the control's error text.
    if (!applied) throw std::runtime_error(applied.error());
  }

  // find_menu_item's result is dereferenced without a check, so callers may only ask for ids the
  // bar contains.
  bool enabled(std::string_view id) const { return find_menu_item(built.bar, id)->enabled; }
  bool checked(std::string_view id) const { return find_menu_item(built.bar, id)->checked; }
};

// Items enabled in every case except the signed-out ones.
const std::vector<std::string_view> kOpen = {"file.openLocal", "file.openOrnel", "file.openNew",
                                             "file.recent.0"};
// Items enabled only when the record has a document and is not signed out.
const std::vector<std::string_view> kDocument = {
    "file.saveAs",  "file.print",  "file.close",   "edit.find",    "view.goToPage", "view.back",
    "view.forward", "view.zoomIn", "view.zoomOut", "view.fitPage", "view.fitWidth"};
// Editing items; each case gives its own expected map for them.
const std::vector<std::string_view> kEditing = {"edit.undo", "edit.redo", "edit.cut", "edit.copy",
                                                "edit.paste"};
// Items expected to be enabled in every case, whatever the flags.
const std::vector<std::string_view> kAlwaysOn = {
    "tools.search", "view.tab.home", "view.tab.anonimizza", "edit.preferences", "window.close",
    "window.quit",  "help.about",    "help.tutorials",      "window.mcpConsole"};

TEST(MenuState, EnabledAndCheckedStatesFollowTheFlags) {
  struct Case {
    const char* what;
    WindowMenu flags;
    bool open, save, document;
    std::map<std::string_view, bool> editing;
  };
  // A default record that never received a report: only the open commands and the always-on items
  // are enabled.
  WindowMenu fresh;
  WindowMenu doc;
  doc.has_document = true;
  // A report with has_doc true and no clipboard keys; the "clipboard" expectations show cut, copy
  // and paste come out enabled while undo and redo stay off.
  store_menu_state(doc, MenuStateUpdate{true, false});
  WindowMenu dirty = doc;
  // Only the dirty flag differs from doc, and it alone enables "file.save".
  dirty.is_dirty = true;
  WindowMenu focused = doc;
  // Text focus turns on all five editing items, including undo and redo, which the stored report
  // left off.
  focused.text_focus = true;
  WindowMenu signed_out = doc;
  // Signed out wins over the document and dirty flags: open, save and document items all go off.
  signed_out.signed_in = false;
  signed_out.is_dirty = true;
  WindowMenu signed_out_focused = signed_out;
  // Text focus still enables editing while signed out, as in the "signed out with text focus"
  // case.
  signed_out_focused.text_focus = true;
  WindowMenu history;
  // Fields in order: has_doc, is_dirty, can_undo, can_redo, can_cut, can_copy, can_paste. Traced:
  // undo on, redo off, cut off, and copy and paste unreported, so they follow has_doc and come out
  // on.
  store_menu_state(history,
                   MenuStateUpdate{true, false, true, false, false, std::nullopt, std::nullopt});
  WindowMenu no_doc_history = history;
  // Removing the document turns off every editing item, even though the stored flags say
  // otherwise.
  no_doc_history.has_document = false;

  const std::map<std::string_view, bool> all_off = {{"edit.undo", false},
                                                    {"edit.redo", false},
                                                    {"edit.cut", false},
                                                    {"edit.copy", false},
                                                    {"edit.paste", false}};
  const std::map<std::string_view, bool> clipboard = {{"edit.undo", false},
                                                      {"edit.redo", false},
                                                      {"edit.cut", true},
                                                      {"edit.copy", true},
                                                      {"edit.paste", true}};
  const std::map<std::string_view, bool> all_on = {{"edit.undo", true},
                                                   {"edit.redo", true},
                                                   {"edit.cut", true},
                                                   {"edit.copy", true},
                                                   {"edit.paste", true}};
  // Columns: description, record, then the expected enabled state of the open items, "file.save",
  // the document items, and the editing map.
  const Case cases[] = {
      {"never reported", fresh, true, false, false, all_off},
      {"document, saved, no clipboard keys", doc, true, false, true, clipboard},
      {"unsaved changes", dirty, true, true, true, clipboard},
      {"text focus enables editing whatever the flags", focused, true, false, true, all_on},
      {"signed out", signed_out, false, false, false, all_off},
      {"signed out with text focus", signed_out_focused, false, false, false, all_on},
      {"own flags",
       history,
       true,
       false,
       true,
       {{"edit.undo", true},
        {"edit.redo", false},
        {"edit.cut", false},
        {"edit.copy", true},
        {"edit.paste", true}}},
      {"flags without a document", no_doc_history, true, false, false, all_off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own bar, so no state carries over from an earlier case.
    const AppliedBar bar(c.flags);
    for (auto id : kOpen) EXPECT_EQ(bar.enabled(id), c.open) << id;
    EXPECT_EQ(bar.enabled("file.save"), c.save);
    for (auto id : kDocument) EXPECT_EQ(bar.enabled(id), c.document) << id;
    for (const auto& [id, on] : c.editing) EXPECT_EQ(bar.enabled(id), on) << id;
    for (auto id : kAlwaysOn) EXPECT_TRUE(bar.enabled(id)) << id;
    // None of the case records set a panel flag, so both panel toggles stay unchecked.
    EXPECT_FALSE(bar.checked("view.toggleLeftPane"));
    EXPECT_FALSE(bar.checked("view.toggleProperties"));
  }

  WindowMenu panels;
  panels.left_pane = true;
  panels.properties = false;
  const AppliedBar with_panels(panels);
  EXPECT_TRUE(with_panels.checked("view.toggleLeftPane"));
  EXPECT_FALSE(with_panels.checked("view.toggleProperties"));
  // The placeholder stays disabled even for a fresh record, where every open command is enabled.
  EXPECT_FALSE(AppliedBar(fresh, {}).enabled("file.recent.empty"));  // never in the table
}

// Checks parsing of the report as an object or a positional array, with exact error strings.
// Unknown keys are ignored, a null is accepted for can_cut but rejected for can_undo, and a
// missing has_doc or is_dirty is an error.
TEST(MenuState, ReadingTheReport) {
  struct Case {
    const char* json;
    std::optional<MenuStateUpdate> update;
    const char* error;
  };
  const Case cases[] = {
      {R"({"has_doc":true,"is_dirty":false})", MenuStateUpdate{true, false}, ""},
      {R"({"has_doc":false,"is_dirty":true,"can_undo":true,"can_redo":true,"can_cut":null,"can_copy":false,)"
       R"("can_paste":true,"other":1})",
       MenuStateUpdate{false, true, true, true, std::nullopt, false, true}, ""},
      {R"([true,false,false,true,null,true])",
       MenuStateUpdate{true, false, false, true, std::nullopt, true}, ""},
      {R"({"hasDoc":true,"isDirty":false})", std::nullopt, "missing field `has_doc`"},
      {R"({"has_doc":true})", std::nullopt, "missing field `is_dirty`"},
      {R"({"has_doc":true,"is_dirty":false,"can_undo":null})", std::nullopt,
       "invalid type: null, expected a boolean"},
      {R"({"has_doc":"yes","is_dirty":false})", std::nullopt,
       "invalid type: string, expected a boolean"},
      {R"({"has_doc":true,"is_dirty":false,"can_copy":1})", std::nullopt,
       "invalid type: number, expected a boolean"},
      {R"(true)", std::nullopt, "invalid type: boolean, expected struct MenuStateUpdate"},
  };
  for (const auto& c : cases) {
    // The parser returns an expected, either an update or an error string.
    const auto parsed = parse_menu_state_update(Json::parse(c.json));
    if (c.update) {
      ASSERT_TRUE(parsed) << c.json << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.update) << c.json;
    } else {
      ASSERT_FALSE(parsed) << c.json;
      EXPECT_EQ(parsed.error(), c.error) << c.json;
    }
  }

  WindowMenu menu;
  menu.text_focus = true;
  store_menu_state(menu, MenuStateUpdate{true, false});
  // Storing an update without the clipboard keys and with has_doc true turns cut, copy and paste
  // on and leaves undo and redo off.
  EXPECT_FALSE(menu.can_undo || menu.can_redo);
  EXPECT_TRUE(menu.can_cut && menu.can_copy && menu.can_paste);
  EXPECT_TRUE(menu.text_focus);  // not part of the report
  // With has_doc false, the unreported cut and copy go off while the explicit can_paste true is
  // kept.
  store_menu_state(menu,
                   MenuStateUpdate{false, false, false, false, std::nullopt, std::nullopt, true});
  EXPECT_FALSE(menu.can_cut || menu.can_copy);
  EXPECT_TRUE(menu.can_paste);
}

// A load clears every document-related flag. signed_in becomes unknown for the "/editor" paths and
// false for "/avvio" and an empty path.
TEST(MenuState, PageLoadResetsTheRecord) {
  for (const auto& [path, signed_in] :
       {std::pair<std::string_view, std::optional<bool>>{"/editor", std::nullopt},
        {"/editor/doc", std::nullopt},
        {"/avvio", false},
        {"", false}}) {
    WindowMenu menu;
    menu.signed_in = true;
    menu.left_pane = true;
    menu.has_document = menu.is_dirty = menu.text_focus = menu.can_paste = true;
    // A single table entry, used to show that the reset keeps the bar's tables.
    menu.items["file.save"] = "file.save";
    reset_window_menu_for_load(menu, path);
    EXPECT_EQ(menu.signed_in, signed_in) << path;
    EXPECT_FALSE(menu.left_pane);
    EXPECT_FALSE(menu.has_document || menu.is_dirty || menu.text_focus || menu.can_paste);
    EXPECT_EQ(menu.items.size(), 1u);  // the bar's table stays
  }
}

// Any id starting with "file.recent." counts as an open command, even with nothing after the dot.
// "file.recent" without the dot and the "file.recent.empty" placeholder do not.
TEST(MenuState, OpenCommands) {
  for (auto id : {"file.openLocal", "file.openOrnel", "file.openNew", "file.recent.0",
                  "file.recent.12", "file.recent."}) {
    EXPECT_TRUE(is_open_command(id)) << id;
  }
  for (auto id : {"file.recent.empty", "file.save", "file.recent", "window.focus.editor-1"}) {
    EXPECT_FALSE(is_open_command(id)) << id;
  }
}

// Fails on one item and records what was set before.
class FailingControl final : public MenuItemControl {
 public:
  std::expected<void, std::string> set_enabled(std::string_view item, bool) override {
    if (item == "file.save") return std::unexpected(std::string("menu item gone"));
    set.emplace_back(item);
    return {};
  }
  std::expected<void, std::string> set_checked(std::string_view item, bool) override {
    set.emplace_back(item);
    return {};
  }
  // Items set successfully, in call order.
  std::vector<std::string> set;
};

// The pass stops at "file.save": some items were set before it, but the left-pane toggle was never
// reached, so checked states come later in the pass.
TEST(MenuState, TheFirstFailureEndsThePass) {
  WindowMenu menu;
  // A bar with no windows and no recents; the default record still reaches "file.save" during the
  // pass.
  adopt_menu_tables(menu, build_menu(MenuInputs{"editor-1", {}, {}, kEnglish, false}));
  FailingControl control;
  EXPECT_EQ(apply_menu_state(menu, control).error(), "menu item gone");
  EXPECT_FALSE(control.set.empty());
  EXPECT_EQ(std::count(control.set.begin(), control.set.end(), "view.toggleLeftPane"), 0);
}

// Windows as the rebuild sees them: each keeps the bar it was last given.
class FakeMenuWindows final : public MenuWindows {
 public:
  // Returned as the editor window list that rebuild_menus walks.
  std::vector<EditorWindowInfo> list;
  // Labels for which window_exists reports false.
  std::set<std::string> gone;
  // Labels whose set_menu call fails with an error.
  std::set<std::string> refuse;
  // The last bar given to each window, kept by label.
  std::map<std::string, MenuBar> bars;
  // Each control wraps the element stored in bars. std::map keeps element addresses stable when
  // other labels are inserted, so these pointers stay valid.
  std::map<std::string, std::unique_ptr<MenuBarModelControl>> controls;

  std::vector<EditorWindowInfo> editor_windows() override { return list; }
  bool window_exists(const std::string& label) override { return !gone.contains(label); }
  std::expected<void, std::string> set_menu(const std::string& label, const MenuBar& bar) override {
    if (refuse.contains(label)) return std::unexpected(std::string("no menu for you"));
    bars[label] = bar;
    // The control is built over the stored copy, not the argument, so a later apply_menu_state
    // changes the bar the test reads.
    controls[label] = std::make_unique<MenuBarModelControl>(bars[label]);
    return {};
  }
  MenuItemControl* menu_control(const std::string& label) override {
    const auto it = controls.find(label);
    // Windows that were never given a bar have no control.
    return it == controls.end() ? nullptr : it->second.get();
  }
};

// Four windows: editor-1 has no record, editor-2 has stored flags, editor-3 is gone, and editor-4
// refuses its bar. Only the first two end up with bars.
TEST(RebuildMenus, EveryWindowGetsAFreshBarWithItsStoredState) {
  StateRegistry states;
  register_desktop_states(states);
  *states.find<Recents>()->list.lock().value() = {{RecentKind::Local, "/a.pdf", "a.pdf"}};
  {
    // The lock is held only inside this block, so rebuild_menus can take it again.
    auto menus = states.find<Menus>()->windows.lock();
    WindowMenu& second = (**menus)["editor-2"];
    second.has_document = true;
    second.is_dirty = true;
    second.left_pane = true;
  }
  FakeMenuWindows windows;
  windows.list = {{"editor-1", "Ornel PDF"},
                  {"editor-2", "Ornel PDF - b.pdf"},
                  {"editor-3", "c"},
                  {"editor-4", "d"}};
  windows.gone = {"editor-3"};
  windows.refuse = {"editor-4"};

  ::testing::internal::CaptureStderr();
  rebuild_menus(windows, states, kEnglish);
  // The refused bar is logged to stderr under the fixed tag and does not stop the other windows.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ornel-desktop] voce di menu assegnazione: no menu for you\n");

  ASSERT_EQ(windows.bars.size(), 2u);
  const MenuBar& second = windows.bars["editor-2"];
  EXPECT_TRUE(find_menu_item(second, "file.save")->enabled);
  EXPECT_TRUE(find_menu_item(second, "view.toggleLeftPane")->checked);
  // In each bar, the window-list entry for that bar's own window is the one checked.
  EXPECT_TRUE(find_menu_item(second, "window.focus.editor-2")->checked);
  EXPECT_FALSE(find_menu_item(second, "window.focus.editor-1")->checked);
  // The gone window is still listed, because the list comes from editor_windows; only its bar and
  // record are skipped.
  EXPECT_EQ(find_menu_item(second, "window.focus.editor-3")->label, "&3 c");  // still listed
  EXPECT_EQ(find_menu_item(second, "file.recent.0")->label, "&1 a.pdf");
  // editor-1 had no stored record, so its save item keeps the default off state.
  EXPECT_FALSE(find_menu_item(windows.bars["editor-1"], "file.save")->enabled);

  auto menus = states.find<Menus>()->windows.lock();
  EXPECT_TRUE((**menus).contains("editor-1"));  // created for a window without a record
  EXPECT_FALSE((**menus).contains("editor-3"));
  EXPECT_FALSE((**menus).contains("editor-4"));  // the refused bar leaves the record alone
  EXPECT_TRUE((**menus)["editor-2"].is_dirty);
  EXPECT_EQ((**menus)["editor-2"].items.count("file.recent.0"), 1u);
}

// The second rebuild replaces the bar with German labels but keeps the stored has_document, so
// print stays enabled and save stays off because the record is not dirty.
TEST(RebuildMenus, ANewLanguageKeepsTheStates) {
  StateRegistry states;
  register_desktop_states(states);
  (**states.find<Menus>()->windows.lock())["editor-1"].has_document = true;
  FakeMenuWindows windows;
  windows.list = {{"editor-1", "Ornel PDF"}};
  rebuild_menus(windows, states, kEnglish);
  rebuild_menus(windows, states, kGerman);
  const MenuBar& bar = windows.bars["editor-1"];
  EXPECT_EQ(bar.menus[0].label, "&Datei");
  EXPECT_TRUE(find_menu_item(bar, "file.print")->enabled);
  EXPECT_FALSE(find_menu_item(bar, "file.save")->enabled);
}

// With no registered states there is no record and no recents list, so the bar shows its build
// defaults.
TEST(RebuildMenus, WithoutStatesTheBarsKeepTheirBuildDefaults) {
  StateRegistry empty;
  FakeMenuWindows windows;
  windows.list = {{"editor-1", "Ornel PDF"}};
  rebuild_menus(windows, empty, kItalian);
  const MenuBar& bar = windows.bars["editor-1"];
  EXPECT_EQ(find_menu_item(bar, "file.recent.empty")->label, "(nessuno)");
  EXPECT_FALSE(find_menu_item(bar, "file.print")->enabled);
  EXPECT_TRUE(find_menu_item(bar, "file.openLocal")->enabled);
}

}  // namespace
}  // namespace ornel

/*
 * Tests build_menu, which turns MenuInputs (owner label, open editor windows, recent documents,
 * language and an outdated flag) into a BuiltMenu. A BuiltMenu holds the MenuBar tree, the
 * page-driven ids in items, and the panel check ids in checks. The local flatten helpers render
 * the tree as indented text lines so a whole layout can be compared at once, and item() finds an
 * entry by id or throws. Other tests cover labels in five languages with one mnemonic each,
 * numbered recent and window entries, the help.update state read from the Updates record, and the
 * label helpers.
 */
#include "ui/menu_bar.h"

#include <gtest/gtest.h>

#include "host/menu.h"

#include <stdexcept>

#include "shell/states.h"

namespace ornel {
namespace {

// One line per item: depth, kind, id, accelerator, enabled ("on"/"off"), checked.
void flatten(const std::vector<MenuItem>& items, int depth, std::vector<std::string>& out) {
  // Indent is two spaces per depth. Each kind writes its own token, then any accelerator text,
  // then " off" if disabled. Separators and submenus never get " off"; a submenu's children follow
  // it one level deeper.
  for (const auto& item : items) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    switch (item.kind) {
      case MenuItemKind::Command:
        line += item.id;
        break;
      case MenuItemKind::Check:
        line += "check " + item.id + (item.checked ? " [x]" : " [ ]");
        break;
      case MenuItemKind::SelectAll:
        line += "select-all";
        break;
      case MenuItemKind::Separator:
        line += "--";
        break;
      case MenuItemKind::Submenu:
        line += "menu " + item.label;
        break;
    }
    // Accelerators are optional; an item without one, such as zoom in, shows no shortcut in this
    // rendering.
    if (item.accelerator) line += " " + item.accelerator->text();
    if (item.kind != MenuItemKind::Separator && item.kind != MenuItemKind::Submenu && !item.enabled)
      line += " off";
    out.push_back(line);
    if (item.kind == MenuItemKind::Submenu) flatten(item.items, depth + 1, out);
  }
}

// Starts at depth 0; the top-level menus are themselves Submenu items, so they print as "menu"
// lines.
std::vector<std::string> flatten(const MenuBar& bar) {
  std::vector<std::string> out;
  flatten(bar.menus, 0, out);
  return out;
}

// Throws rather than returning null, so a missing id fails the test with the id in the message
// instead of dereferencing null.
const MenuItem& item(const BuiltMenu& built, std::string_view id) {
  const MenuItem* found = find_menu_item(built.bar, id);
  if (found == nullptr) throw std::runtime_error("no item " + std::string(id));
  return *found;
}

TEST(MenuBar, LayoutOrderIdsAcceleratorsAndStatesAtBuild) {
  // editor-1 is both the owner and the only open window, with no recents, English labels and not
  // outdated.
  const BuiltMenu built =
      build_menu(MenuInputs{"editor-1", {{"editor-1", "Ornel PDF"}}, {}, kEnglish, false});
  // At build time, items that need a document (save, print, close, editing, zoom, fit, navigation)
  // start off. Openers, window close, quit, select all, preferences, tabs and help entries other
  // than update start on.
  const std::vector<std::string> expected = {
      "menu &File",
      "  file.openLocal Ctrl+O",
      "  file.openOrnel",
      "  file.openNew Ctrl+Shift+O",
      "  menu &Recent",
      "    file.recent.empty off",
      "  --",
      "  file.save Ctrl+S off",
      "  file.saveAs Ctrl+Shift+S off",
      "  --",
      "  file.print Ctrl+P off",
      "  --",
      "  file.close Ctrl+W off",
      "  window.close Ctrl+Shift+W",
      "  --",
      "  window.quit",
      "menu &Edit",
      "  edit.undo Ctrl+Z off",
      "  edit.redo Ctrl+Y off",
      "  --",
      "  edit.cut Ctrl+X off",
      "  edit.copy Ctrl+C off",
      "  edit.paste Ctrl+V off",
      "  --",
      "  select-all Ctrl+A",
      "  --",
      "  edit.find Ctrl+F off",
      "  tools.search",
      "  --",
      "  edit.preferences Ctrl+,",
      "menu &View",
      "  menu &Tab",
      "    view.tab.home Ctrl+1",
      "    view.tab.annota Ctrl+2",
      "    view.tab.pagina Ctrl+3",
      "    view.tab.inserisci Ctrl+4",
      "    view.tab.sicurezza Ctrl+5",
      "    view.tab.visualizza Ctrl+6",
      "    view.tab.converti Ctrl+7",
      "    view.tab.anonimizza Ctrl+8",
      "  --",
      "  view.zoomIn off",
      "  view.zoomOut Ctrl+- off",
      "  --",
      "  view.fitPage Ctrl+0 off",
      "  view.fitWidth Ctrl+9 off",
      "  --",
      "  view.goToPage Ctrl+G off",
      "  view.back Alt+Left off",
      "  view.forward Alt+Right off",
      "  --",
      "  check view.toggleLeftPane [ ]",
      "  check view.toggleProperties [ ]",
      "menu &Window",
      "  window.mcpConsole",
      "  --",
      "  check window.focus.editor-1 [x]",
      "menu &?",
      "  help.tutorials",
      "  --",
      "  help.support.tecnica",
      "  help.support.commerciale",
      "  --",
      "  help.update off",
      "  --",
      "  help.about",
  };
  // One comparison covers order, ids, accelerators and enabled states together.
  EXPECT_EQ(flatten(built.bar), expected);

  // The page-driven tables: 21 fixed items and the eight tabs; the two panel checks.
  const std::vector<std::string> items = {"file.openLocal",     "file.openOrnel",
                                          "file.openNew",       "file.save",
                                          "file.saveAs",        "file.print",
                                          "file.close",         "edit.undo",
                                          "edit.redo",          "edit.cut",
                                          "edit.copy",          "edit.paste",
                                          "edit.find",          "tools.search",
                                          "view.tab.home",      "view.tab.annota",
                                          "view.tab.pagina",    "view.tab.inserisci",
                                          "view.tab.sicurezza", "view.tab.visualizza",
                                          "view.tab.converti",  "view.tab.anonimizza",
                                          "view.zoomIn",        "view.zoomOut",
                                          "view.fitPage",       "view.fitWidth",
                                          "view.goToPage",      "view.back",
                                          "view.forward"};
  // Lists the page-driven ids in bar order: 21 fixed items with the eight tabs after tools.search.
  // Recents, select all, window close, quit, preferences, Window entries and help entries are not
  // in it.
  EXPECT_EQ(built.items, items);
  EXPECT_EQ(built.checks,
            (std::vector<std::string>{"view.toggleLeftPane", "view.toggleProperties"}));

  // Zoom in shows its shortcut in the label and binds none.
  EXPECT_EQ(item(built, "view.zoomIn").label, "Zoom &In\tCtrl++");
  // Zoom out, by contrast, binds Ctrl+- according to the layout above.
  EXPECT_FALSE(item(built, "view.zoomIn").accelerator);
}

TEST(MenuBar, LabelsInTheFiveLanguages) {
  struct Case {
    std::string_view id;
    Localized labels;
  };
  // Each Localized holds one label per language, indexed by the same LanguageIndex the loop below
  // uses.
  const Case cases[] = {
      {"file.openLocal",
       {"&Apri File…", "&Open File…", "&Ouvrir un fichier…", "Datei &öffnen…", "&Abrir archivo…"}},
      {"file.saveAs",
       {"Sal&va con nome…", "Save &As…", "Enregistrer &sous…", "Speichern &unter…",
        "Guardar &como…"}},
      {"edit.cut", {"Ta&glia", "Cu&t", "Co&uper", "&Ausschneiden", "Cor&tar"}},
      {"edit.find",
       {"Cerca nel &documento…", "&Find…", "Rechercher dans le &document…", "Im &Dokument suchen…",
        "Buscar en el doc&umento…"}},
      {"view.tab.anonimizza",
       {"An&onimizza", "&Redact", "An&onymiser", "An&onymisieren", "An&onimizar"}},
      {"view.zoomIn",
       {"Zoom &avanti\tCtrl++", "Zoom &In\tCtrl++", "Zoom &avant\tCtrl++", "&Vergrößern\tCtrl++",
        "&Acercar\tCtrl++"}},
      {"view.toggleProperties",
       {"P&roprietà", "P&roperties", "Pr&opriétés", "&Eigenschaften", "P&ropiedades"}},
      {"window.mcpConsole",
       {"&Console MCP…", "MCP &Console…", "&Console MCP…", "MCP-&Konsole…", "&Consola MCP…"}},
      {"help.about",
       {"&Informazioni su Ornel PDF", "&About Ornel PDF", "À &propos d'Ornel PDF",
        "&Über Ornel PDF", "&Acerca de Ornel PDF"}},
      {"file.recent.empty", {"(nessuno)", "(none)", "(aucun)", "(keine)", "(ninguno)"}},
  };
  const Localized menus[] = {{"&File", "&File", "&Fichier", "&Datei", "&Archivo"},
                             {"&Modifica", "&Edit", "É&dition", "&Bearbeiten", "&Edición"},
                             {"&Visualizza", "&View", "&Affichage", "&Ansicht", "&Ver"},
                             {"Fi&nestra", "&Window", "Fe&nêtre", "&Fenster", "Ve&ntana"},
                             {"&?", "&?", "&?", "&?", "&?"}};
  const Localized select_all = {"Seleziona &tutto", "Select &All", "&Tout sélectionner",
                                "Alles a&uswählen", "Seleccionar t&odo"};
  // Five language indexes; SCOPED_TRACE tags any failure with that language's code.
  for (LanguageIndex language = 0; language < 5; ++language) {
    SCOPED_TRACE(kLanguageCodes[language]);
    // No windows and no recents, so the Window menu and the Recent submenu take their minimal
    // forms.
    const BuiltMenu built = build_menu(MenuInputs{"editor-1", {}, {}, language, false});
    for (const auto& c : cases) EXPECT_EQ(item(built, c.id).label, c.labels[language]) << c.id;
    ASSERT_EQ(built.bar.menus.size(), 5u);
    for (std::size_t m = 0; m < 5; ++m) EXPECT_EQ(built.bar.menus[m].label, menus[m][language]);
    // Select all is at index 7 of the Edit menu: undo, redo, separator, cut, copy, paste,
    // separator, select all.
    EXPECT_EQ(built.bar.menus[1].items[7].label, select_all[language]);

    // Every label but the empty recent list carries exactly one mnemonic.
    std::vector<const MenuItem*> stack;
    // A depth-first walk with an explicit stack, starting from the top-level menus so their labels
    // are checked too.
    for (const auto& menu : built.bar.menus) stack.push_back(&menu);
    while (!stack.empty()) {
      const MenuItem* it = stack.back();
      stack.pop_back();
      for (const auto& child : it->items) stack.push_back(&child);
      // Children are pushed before this check, so skipping an item never skips its subtree.
      if (it->kind == MenuItemKind::Separator || it->id == "file.recent.empty") continue;
      // Only the text before a tab is scanned, so "Ctrl++" in a label is not counted.
      const std::string text = it->label.substr(0, it->label.find('\t'));
      std::size_t marks = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        // A doubled && is a literal ampersand and is consumed as a pair. For example, "Tom &&
        // &Jerry" skips the pair and then counts one mark.
        if (i + 1 < text.size() && text[i + 1] == '&') {
          ++i;
        } else {
          ++marks;
        }
      }
      EXPECT_EQ(marks, 1u) << it->label;
    }
  }
}

TEST(MenuBar, RecentDocuments) {
  const BuiltMenu none = build_menu(MenuInputs{"editor-1", {}, {}, kEnglish, false});
  // With no recents, the placeholder entry is disabled and is not a page-driven id.
  EXPECT_FALSE(item(none, "file.recent.empty").enabled);
  EXPECT_EQ(std::count(none.items.begin(), none.items.end(), "file.recent.empty"), 0);

  // Ten local documents; entries 1 and 2 are then changed to test escaping and the
  // RecentKind::Ornel kind.
  std::vector<RecentDocument> recents;
  for (int i = 0; i < 10; ++i)
    recents.push_back(
        {RecentKind::Local, "/d/" + std::to_string(i) + ".pdf", "doc" + std::to_string(i)});
  recents[1].name = "Tom & Jerry.pdf";
  recents[2] = {RecentKind::Ornel, "srv-42", "Shared & stored"};
  const BuiltMenu built = build_menu(MenuInputs{"editor-1", {}, recents, kItalian, false});
  EXPECT_EQ(find_menu_item(built.bar, "file.recent.empty"), nullptr);
  // Index i is numbered i+1 with a mnemonic, so index 0 gets &1, index 8 gets &9 and index 9 gets
  // &0.
  EXPECT_EQ(item(built, "file.recent.0").label, "&1 doc0");
  // An & in a name is doubled so it shows literally and does not become a mnemonic.
  EXPECT_EQ(item(built, "file.recent.1").label, "&2 Tom && Jerry.pdf");
  // RecentKind::Ornel entries get a kind suffix after the name.
  EXPECT_EQ(item(built, "file.recent.2").label, "&3 Shared && stored (Ornel)");
  EXPECT_EQ(item(built, "file.recent.8").label, "&9 doc8");
  EXPECT_EQ(item(built, "file.recent.9").label, "&0 doc9");
  for (int i = 0; i < 10; ++i) {
    const std::string id = "file.recent." + std::to_string(i);
    EXPECT_TRUE(item(built, id).enabled);
    EXPECT_FALSE(item(built, id).accelerator);
    EXPECT_EQ(std::count(built.items.begin(), built.items.end(), id), 1);
  }
  // Each recent id joins the page-driven list: the 29 fixed ids plus one per recent.
  EXPECT_EQ(built.items.size(), 29u + 10u);
  // The Recent submenu is the fourth File entry, localized like the others.
  EXPECT_EQ(built.bar.menus[0].items[3].label, "&Recenti");
}

TEST(MenuBar, WindowEntries) {
  // Three windows; the second title has the app-name prefix and an ampersand.
  const std::vector<EditorWindowInfo> three = {
      {"editor-1", "Ornel PDF"}, {"editor-2", "Ornel PDF - a & b.pdf"}, {"editor-7", "Report"}};
  // The same list is built once per owner; only the checked mark moves to the owner.
  for (const auto& owner : three) {
    const BuiltMenu built = build_menu(MenuInputs{owner.label, three, {}, kEnglish, false});
    const auto& window = built.bar.menus[3].items;
    // Console entry, separator, then one check item per window in input order.
    ASSERT_EQ(window.size(), 5u);
    EXPECT_EQ(window[1].kind, MenuItemKind::Separator);
    EXPECT_EQ(window[2].label, "&1 Ornel PDF");
    // window_item_title drops the app-name prefix, and the & in the rest is doubled.
    EXPECT_EQ(window[3].label, "&2 a && b.pdf");
    EXPECT_EQ(window[4].label, "&3 Report");
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(window[2 + i].kind, MenuItemKind::Check);
      EXPECT_EQ(window[2 + i].id, "window.focus." + three[i].label);
      EXPECT_EQ(window[2 + i].checked, three[i].label == owner.label);
    }
  }

  // Eleven windows show the numbering wrap: the window at index 9 gets &0 and the one at index 10
  // starts again at &1.
  std::vector<EditorWindowInfo> eleven;
  for (int i = 1; i <= 11; ++i)
    eleven.push_back({"editor-" + std::to_string(i), "W" + std::to_string(i)});
  const BuiltMenu many = build_menu(MenuInputs{"editor-1", eleven, {}, kEnglish, false});
  // Window items begin at index 2, so index 11 holds the tenth window.
  EXPECT_EQ(many.bar.menus[3].items[11].label, "&0 W10");
  EXPECT_EQ(many.bar.menus[3].items[12].label, "&1 W11");

  // With no windows listed, the separator is left out too, and only the console entry remains.
  const BuiltMenu alone = build_menu(MenuInputs{"editor-1", {}, {}, kEnglish, false});
  ASSERT_EQ(alone.bar.menus[3].items.size(), 1u);
  EXPECT_EQ(alone.bar.menus[3].items[0].id, "window.mcpConsole");
}

TEST(MenuBar, HelpUpdateFollowsTheWindowsBuild) {
  for (LanguageIndex language : {kEnglish, kGerman}) {
    // The last MenuInputs field marks the window as outdated: it enables help.update and switches
    // its label to the reload wording.
    const BuiltMenu outdated = build_menu(MenuInputs{"editor-1", {}, {}, language, true});
    const BuiltMenu current = build_menu(MenuInputs{"editor-1", {}, {}, language, false});
    EXPECT_TRUE(item(outdated, "help.update").enabled);
    EXPECT_FALSE(item(current, "help.update").enabled);
    EXPECT_EQ(item(outdated, "help.update").label,
              language == kEnglish ? "&Update Ornel (reload)" : "Ornel &aktualisieren (neu laden)");
    EXPECT_EQ(item(current, "help.update").label,
              language == kEnglish ? "Ornel is up to &date" : "Ornel ist auf dem &neuesten Stand");
  }

  struct Case {
    const char* what;
    std::optional<std::string> latest;
    std::optional<std::string> window;
    bool outdated;
  };
  // In these cases window_outdated is true just when both builds are known and differ.
  const Case cases[] = {
      {"builds differ", "b2", "b1", true},
      {"same build", "b2", "b2", false},
      {"no current build", std::nullopt, "b1", false},
      {"window never reported", "b2", std::nullopt, false},
  };
  // A fresh Updates per case; the inner block releases the lock before window_outdated takes it
  // again.
  for (const auto& c : cases) {
    Updates updates;
    {
      auto data = updates.data.lock();
      (*data)->latest_build = c.latest;
      if (c.window) (*data)->window_builds["editor-1"] = *c.window;
    }
    EXPECT_EQ(window_outdated(&updates, "editor-1"), c.outdated) << c.what;
  }
  // A null Updates pointer counts as up to date.
  EXPECT_FALSE(window_outdated(nullptr, "editor-1"));
  // Builds that would count as outdated; the lock is then poisoned by throwing while a guard is
  // held.
  Updates poisoned;
  (*poisoned.data.lock())->latest_build = "b2";
  (*poisoned.data.lock())->window_builds["editor-1"] = "b1";
  try {
    auto guard = poisoned.data.lock();
    throw std::runtime_error("fails while holding the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(poisoned.data.poisoned());
  // Once the lock is poisoned, window_outdated reports false even for differing builds.
  EXPECT_FALSE(window_outdated(&poisoned, "editor-1"));
}

TEST(MenuBar, LabelHelpers) {
  // numbered_label shows (index + 1) % 10 as the mnemonic digit.
  EXPECT_EQ(numbered_label(0, "a"), "&1 a");
  EXPECT_EQ(numbered_label(8, "a"), "&9 a");
  EXPECT_EQ(numbered_label(9, "a"), "&0 a");
  // Index 10 wraps to &1, and every & in the text is doubled, so && becomes &&&&.
  EXPECT_EQ(numbered_label(10, "R&D && Co"), "&1 R&&D &&&& Co");
  // window_item_title strips the app-name prefix only at the start; an inner occurrence leaves the
  // title unchanged.
  EXPECT_EQ(window_item_title("Ornel PDF - x.pdf"), "x.pdf");
  EXPECT_EQ(window_item_title("Ornel PDF"), "Ornel PDF");
  EXPECT_EQ(window_item_title("x - Ornel PDF - y"), "x - Ornel PDF - y");

  // view_tab_label gives a localized label for known tab ids only; unknown tabs and non-tab view
  // ids give none.
  EXPECT_EQ(view_tab_label("view.tab.annota", kGerman), "An&merken");
  EXPECT_EQ(view_tab_label("view.tab.home", kFrench), "&Accueil");
  EXPECT_FALSE(view_tab_label("view.tab.unknown", kEnglish));
  EXPECT_FALSE(view_tab_label("view.zoomIn", kEnglish));

  // The GTK form: a single & becomes _, && becomes a literal &, and an existing _ is doubled. For
  // example, "&&&x" turns the pair into & and the next &x into _x.
  const std::pair<std::string_view, std::string_view> mnemonics[] = {
      {"&File", "_File"},
      {"Tom && Jerry", "Tom & Jerry"},
      {"&2 snake_case &&x", "_2 snake__case &x"},
      {"&&&x", "&_x"},
      {"no mark", "no mark"},
  };
  for (const auto& [label, gtk] : mnemonics) EXPECT_EQ(host::gtk_mnemonic_label(label), gtk) << label;
}

}  // namespace
}  // namespace ornel

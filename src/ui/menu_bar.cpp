/*
 * Builds an editor window's menu bar as plain data. build_menu passes one MenuWriter through the
 * File, Edit, View, Window and help menus, in that order. As the writer appends items, it records,
 * in bar order, the ids whose enabled state follows the page and the check items whose checked
 * state does. Labels come from one five-language table looked up by key, and recent documents and
 * open windows get numbered labels. Free helpers format accelerators, shorten window titles, tell
 * whether a window runs an older build and find an item anywhere in the nested bar.
 */
#include "ui/menu_bar.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/strings.h"
#include "shell/states.h"

namespace ornel {
namespace {

// One table row: a command id or a menu-only key, with its texts.
struct LabelRow {
  std::string_view key;
  Localized text;
};

// Every label of the bar, in Italian, English, French, German and Spanish. Menus and the
// items without a command id have keys of their own ("menu.file", "edit.selectAll").
constexpr std::array kLabels = std::to_array<LabelRow>({
    {"menu.file", {"&File", "&File", "&Fichier", "&Datei", "&Archivo"}},
    {"file.openLocal",
     {"&Apri File…", "&Open File…", "&Ouvrir un fichier…", "Datei &öffnen…", "&Abrir archivo…"}},
    {"file.openOrnel",
     {"Apri da Orne&l…", "Open from &Ornel…", "Ouvrir depuis Orn&el…", "Aus &Ornel öffnen…",
      "Abrir desde &Ornel…"}},
    {"file.openNew",
     {"Apri in &nuova finestra…", "Open in &New Window…", "Ouvrir dans une &nouvelle fenêtre…",
      "In &neuem Fenster öffnen…", "Abrir en una &nueva ventana…"}},
    {"menu.recent", {"&Recenti", "&Recent", "&Récents", "&Zuletzt verwendet", "&Recientes"}},
    {"file.recent.empty", {"(nessuno)", "(none)", "(aucun)", "(keine)", "(ninguno)"}},
    {"file.save", {"&Salva", "&Save", "&Enregistrer", "&Speichern", "&Guardar"}},
    {"file.saveAs",
     {"Sal&va con nome…", "Save &As…", "Enregistrer &sous…", "Speichern &unter…",
      "Guardar &como…"}},
    {"file.print", {"S&tampa…", "&Print…", "&Imprimer…", "&Drucken…", "&Imprimir…"}},
    {"file.close",
     {"&Chiudi documento", "&Close Document", "&Fermer le document", "Dokument s&chließen",
      "Cerrar &documento"}},
    {"window.close",
     {"Chiudi &finestra", "Close &Window", "Fer&mer la fenêtre", "&Fenster schließen",
      "Cerrar &ventana"}},
    {"window.quit", {"&Esci", "E&xit", "&Quitter", "&Beenden", "&Salir"}},
    {"menu.edit", {"&Modifica", "&Edit", "É&dition", "&Bearbeiten", "&Edición"}},
    {"edit.undo", {"&Annulla", "&Undo", "&Annuler", "&Rückgängig", "&Deshacer"}},
    {"edit.redo", {"&Ripeti", "&Redo", "&Rétablir", "&Wiederholen", "&Rehacer"}},
    {"edit.cut", {"Ta&glia", "Cu&t", "Co&uper", "&Ausschneiden", "Cor&tar"}},
    {"edit.copy", {"&Copia", "&Copy", "&Copier", "&Kopieren", "&Copiar"}},
    {"edit.paste", {"&Incolla", "&Paste", "C&oller", "&Einfügen", "&Pegar"}},
    {"edit.selectAll",
     {"Seleziona &tutto", "Select &All", "&Tout sélectionner", "Alles a&uswählen",
      "Seleccionar t&odo"}},
    {"edit.find",
     {"Cerca nel &documento…", "&Find…", "Rechercher dans le &document…", "Im &Dokument suchen…",
      "Buscar en el doc&umento…"}},
    {"tools.search",
     {"Cerca &strumento…", "&Search Tools…", "Rec&hercher un outil…", "Werkzeug &suchen…",
      "&Buscar herramienta…"}},
    {"edit.preferences",
     {"&Preferenze…", "Pr&eferences…", "&Préférences…", "E&instellungen…", "Pre&ferencias…"}},
    {"menu.view", {"&Visualizza", "&View", "&Affichage", "&Ansicht", "&Ver"}},
    {"menu.tab", {"&Scheda", "&Tab", "Ongle&t", "&Registerkarte", "Pes&taña"}},
    {"view.tab.home", {"&Home", "&Home", "&Accueil", "Sta&rt", "&Inicio"}},
    {"view.tab.annota", {"&Annota", "&Annotate", "A&nnoter", "An&merken", "&Anotar"}},
    {"view.tab.pagina", {"&Pagina", "&Page", "&Page", "&Seite", "&Página"}},
    {"view.tab.inserisci", {"&Inserisci", "&Insert", "&Insertion", "Ein&fügen", "I&nsertar"}},
    {"view.tab.sicurezza", {"&Sicurezza", "&Security", "&Sécurité", "Si&cherheit", "&Seguridad"}},
    {"view.tab.visualizza", {"&Visualizza", "&View", "A&ffichage", "&Ansicht", "&Vista"}},
    {"view.tab.converti", {"&Converti", "&Convert", "&Convertir", "&Konvertieren", "&Convertir"}},
    {"view.tab.anonimizza",
     {"An&onimizza", "&Redact", "An&onymiser", "An&onymisieren", "An&onimizar"}},
    {"view.zoomIn", {"Zoom &avanti", "Zoom &In", "Zoom &avant", "&Vergrößern", "&Acercar"}},
    {"view.zoomOut", {"Zoom &indietro", "Zoom &Out", "Zoom a&rrière", "Ver&kleinern", "A&lejar"}},
    {"view.fitPage",
     {"Adatta &pagina", "Fit &Page", "Ajuster à la &page", "An &Seite anpassen",
      "Ajustar a la &página"}},
    {"view.fitWidth",
     {"Adatta &larghezza", "Fit &Width", "Ajuster à la &largeur", "An &Breite anpassen",
      "Ajustar al a&ncho"}},
    {"view.goToPage",
     {"&Vai alla pagina…", "Go to Pag&e…", "All&er à la page…", "&Gehe zu Seite…",
      "&Ir a la página…"}},
    {"view.back",
     {"Vista pre&cedente", "Previous &View", "&Vue précédente", "Vorherige &Ansicht",
      "&Vista anterior"}},
    {"view.forward",
     {"Vista s&uccessiva", "&Next View", "Vue &suivante", "&Nächste Ansicht", "Vista &siguiente"}},
    {"view.toggleLeftPane",
     {"Pannello pa&gine", "Pa&ges Panel", "Panneau des pa&ges", "Seiten&leiste",
      "Panel de pá&ginas"}},
    {"view.toggleProperties",
     {"P&roprietà", "P&roperties", "Pr&opriétés", "&Eigenschaften", "P&ropiedades"}},
    {"menu.window", {"Fi&nestra", "&Window", "Fe&nêtre", "&Fenster", "Ve&ntana"}},
    {"window.mcpConsole",
     {"&Console MCP…", "MCP &Console…", "&Console MCP…", "MCP-&Konsole…", "&Consola MCP…"}},
    {"help.tutorials",
     {"&Video tutorial", "&Video tutorials", "&Vidéos tutoriels", "V&ideo-Tutorials",
      "&Vídeos tutoriales"}},
    {"help.support.tecnica",
     {"Assistenza &tecnica…", "&Technical Support…", "Assistance &technique…",
      "&Technischer Support…", "Soporte &técnico…"}},
    {"help.support.commerciale",
     {"Assistenza &commerciale…", "&Sales Support…", "Assistance &commerciale…",
      "&Vertrieb kontaktieren…", "Soporte &comercial…"}},
    {"help.update.outdated",
     {"&Aggiorna Ornel (ricarica)", "&Update Ornel (reload)", "&Mettre à jour Ornel (recharger)",
      "Ornel &aktualisieren (neu laden)", "Act&ualizar Ornel (recargar)"}},
    {"help.update.current",
     {"&Ornel è aggiornato", "Ornel is up to &date", "Ornel est à &jour",
      "Ornel ist auf dem &neuesten Stand", "&Ornel está actualizado"}},
    {"help.about",
     {"&Informazioni su Ornel PDF", "&About Ornel PDF", "À &propos d'Ornel PDF", "&Über Ornel PDF",
      "&Acerca de Ornel PDF"}},
});

// Scans kLabels in order for an exact key and picks the language's text through localized. An
// unknown key falls back to the key itself, so a missing row shows up as the raw key on the bar
// instead of failing.
std::string label(std::string_view key, LanguageIndex language) {
  for (const auto& row : kLabels) {
    if (row.key == key) return std::string(localized(row.text, language));
  }
  return std::string(key);  // every key used below is in the table; tests keep it so
}

// Shorthands for the three modifier sets the bar uses; the flags follow Accelerator's field order:
// ctrl, shift, alt.
constexpr Accelerator ctrl(std::string_view key) { return Accelerator{true, false, false, key}; }
constexpr Accelerator ctrl_shift(std::string_view key) {
  return Accelerator{true, true, false, key};
}
constexpr Accelerator alt(std::string_view key) { return Accelerator{false, false, true, key}; }

struct TabRow {
  std::string_view id;
  std::string_view key;
};

// The View > Tab commands, each bound to Ctrl with its digit; view_tab_label also uses this list
// to tell a tab id from any other label key.
constexpr std::array<TabRow, 8> kTabs = {{
    {"view.tab.home", "1"},
    {"view.tab.annota", "2"},
    {"view.tab.pagina", "3"},
    {"view.tab.inserisci", "4"},
    {"view.tab.sicurezza", "5"},
    {"view.tab.visualizza", "6"},
    {"view.tab.converti", "7"},
    {"view.tab.anonimizza", "8"},
}};

// window_item_title strips this prefix so the Window menu lists only the part of the title after
// it.
constexpr std::string_view kTitlePrefix = "Ornel PDF - ";

// Appends items to a menu and keeps the page-driven tables of the bar.
class MenuWriter {
 public:
  // Holds a reference to the caller's BuiltMenu, so the writer must not outlive it. Every menu
  // function writes into the same tables, so the order of those calls sets the order of the
  // recorded ids.
  MenuWriter(BuiltMenu& built, LanguageIndex language) : m_built(built), m_language(language) {}

  // Items marks a command whose enabled state follows the page and records its id in
  // BuiltMenu::items. None leaves the command out, so its enabled flag stays as set at build time.
  enum class Table { None, Items };

  // The id doubles as the label key, so every command id needs a row in kLabels. The id is
  // recorded only after the item is appended, which keeps items in bar order.
  void command(std::vector<MenuItem>& menu, std::string_view id, std::optional<Accelerator> accel,
               bool enabled, Table table) {
    MenuItem item;
    item.kind = MenuItemKind::Command;
    item.id = std::string(id);
    item.label = label(id, m_language);
    item.accelerator = accel;
    item.enabled = enabled;
    menu.push_back(std::move(item));
    if (table == Table::Items) m_built.items.emplace_back(id);
  }

  // Takes ready-made text because window entries carry numbered titles, not table labels. The id
  // is pushed to checks before it is moved into the item; swapping those lines would record an
  // empty string.
  void check(std::vector<MenuItem>& menu, std::string id, std::string text, bool checked,
             bool tracked) {
    MenuItem item;
    item.kind = MenuItemKind::Check;
    if (tracked) m_built.checks.push_back(id);
    item.id = std::move(id);
    item.label = std::move(text);
    item.checked = checked;
    menu.push_back(std::move(item));
  }

  // Separators carry no id, and find_in never matches them.
  static void separator(std::vector<MenuItem>& menu) {
    MenuItem item;
    item.kind = MenuItemKind::Separator;
    menu.push_back(std::move(item));
  }

  // Returns an empty submenu with a translated label; the caller fills its items and then pushes
  // it into the parent.
  MenuItem submenu(std::string_view key) const {
    MenuItem item;
    item.kind = MenuItemKind::Submenu;
    item.label = label(key, m_language);
    return item;
  }

  BuiltMenu& built() { return m_built; }
  LanguageIndex language() const { return m_language; }

 private:
  BuiltMenu& m_built;
  LanguageIndex m_language;
};

// The open commands start enabled. Save, print and close start disabled and are tracked so the
// page can enable them.
MenuItem file_menu(MenuWriter& w, const MenuInputs& in) {
  using T = MenuWriter::Table;
  MenuItem menu = w.submenu("menu.file");
  auto& m = menu.items;
  w.command(m, "file.openLocal", ctrl("O"), true, T::Items);
  w.command(m, "file.openOrnel", std::nullopt, true, T::Items);
  w.command(m, "file.openNew", ctrl_shift("O"), true, T::Items);

  MenuItem recent = w.submenu("menu.recent");
  // With no recents, one disabled placeholder is shown and nothing is recorded in items.
  if (in.recents.empty()) {
    w.command(recent.items, "file.recent.empty", std::nullopt, false, T::None);
  } else {
    for (std::size_t i = 0; i < in.recents.size(); ++i) {
      // Built by hand because the labels are not table keys; the kind stays Command by default.
      // Ids are "file.recent." plus the index, so the third recent is "file.recent.2", labelled
      // "&3 " and its name.
      MenuItem item;
      item.id = "file.recent." + std::to_string(i);
      item.label = recent_label(in.recents[i], i);
      recent.items.push_back(item);
      w.built().items.push_back(item.id);
    }
  }
  m.push_back(std::move(recent));

  MenuWriter::separator(m);
  w.command(m, "file.save", ctrl("S"), false, T::Items);
  w.command(m, "file.saveAs", ctrl_shift("S"), false, T::Items);
  MenuWriter::separator(m);
  w.command(m, "file.print", ctrl("P"), false, T::Items);
  MenuWriter::separator(m);
  w.command(m, "file.close", ctrl("W"), false, T::Items);
  // Closing the window and quitting do not follow the page, so they stay out of the items table.
  w.command(m, "window.close", ctrl_shift("W"), true, T::None);
  MenuWriter::separator(m);
  w.command(m, "window.quit", std::nullopt, true, T::None);
  return menu;
}

MenuItem edit_menu(MenuWriter& w) {
  using T = MenuWriter::Table;
  MenuItem menu = w.submenu("menu.edit");
  auto& m = menu.items;
  w.command(m, "edit.undo", ctrl("Z"), false, T::Items);
  w.command(m, "edit.redo", ctrl("Y"), false, T::Items);
  MenuWriter::separator(m);
  w.command(m, "edit.cut", ctrl("X"), false, T::Items);
  w.command(m, "edit.copy", ctrl("C"), false, T::Items);
  w.command(m, "edit.paste", ctrl("V"), false, T::Items);
  MenuWriter::separator(m);
  // Select All is a predefined kind with no id, acting on the focused control; it has no
  // accelerator flags beyond Ctrl+A and goes into neither table.
  MenuItem select_all;
  select_all.kind = MenuItemKind::SelectAll;
  select_all.label = label("edit.selectAll", w.language());
  select_all.accelerator = ctrl("A");
  m.push_back(std::move(select_all));
  MenuWriter::separator(m);
  w.command(m, "edit.find", ctrl("F"), false, T::Items);
  w.command(m, "tools.search", std::nullopt, true, T::Items);
  MenuWriter::separator(m);
  // Preferences is always enabled and not tracked.
  w.command(m, "edit.preferences", ctrl(","), true, T::None);
  return menu;
}

MenuItem view_menu(MenuWriter& w) {
  using T = MenuWriter::Table;
  MenuItem menu = w.submenu("menu.view");
  auto& m = menu.items;
  MenuItem tabs = w.submenu("menu.tab");
  // The tabs get Ctrl+1 to Ctrl+8 in kTabs order; they start enabled but are tracked, so the page
  // can still change that state.
  for (const auto& tab : kTabs) w.command(tabs.items, tab.id, ctrl(tab.key), true, T::Items);
  m.push_back(std::move(tabs));
  MenuWriter::separator(m);
  // Zoom in only shows its shortcut: the page's keyboard handling takes Ctrl with "+" or "=".
  w.command(m, "view.zoomIn", std::nullopt, false, T::Items);
  // m.back() is the zoom-in item just appended; the tab character splits the translated label from
  // the shortcut text.
  m.back().label += "\tCtrl++";
  w.command(m, "view.zoomOut", ctrl("-"), false, T::Items);
  MenuWriter::separator(m);
  w.command(m, "view.fitPage", ctrl("0"), false, T::Items);
  w.command(m, "view.fitWidth", ctrl("9"), false, T::Items);
  MenuWriter::separator(m);
  w.command(m, "view.goToPage", ctrl("G"), false, T::Items);
  w.command(m, "view.back", alt("Left"), false, T::Items);
  w.command(m, "view.forward", alt("Right"), false, T::Items);
  MenuWriter::separator(m);
  // Both panel toggles start unchecked and are tracked in checks, so their checked state comes
  // from the page.
  w.check(m, "view.toggleLeftPane", label("view.toggleLeftPane", w.language()), false, true);
  w.check(m, "view.toggleProperties", label("view.toggleProperties", w.language()), false, true);
  return menu;
}

// One check per open window, with only the owner's entry checked. Ids are "window.focus." plus the
// window label. These entries are not tracked, because their checked state is fixed when the bar
// is built.
MenuItem window_menu(MenuWriter& w, const MenuInputs& in) {
  using T = MenuWriter::Table;
  MenuItem menu = w.submenu("menu.window");
  auto& m = menu.items;
  w.command(m, "window.mcpConsole", std::nullopt, true, T::None);
  // The separator appears only when there are windows to list below the console entry.
  if (!in.windows.empty()) MenuWriter::separator(m);
  for (std::size_t i = 0; i < in.windows.size(); ++i) {
    const auto& window = in.windows[i];
    w.check(m, "window.focus." + window.label, numbered_label(i, window_item_title(window.title)),
            window.label == in.owner_label, false);
  }
  return menu;
}

// The help menu's label "&?" is the same in every language, so the menu is built directly instead
// of through submenu.
MenuItem help_menu(MenuWriter& w, const MenuInputs& in) {
  using T = MenuWriter::Table;
  MenuItem menu;
  menu.kind = MenuItemKind::Submenu;
  menu.label = "&?";
  auto& m = menu.items;
  w.command(m, "help.tutorials", std::nullopt, true, T::None);
  MenuWriter::separator(m);
  w.command(m, "help.support.tecnica", std::nullopt, true, T::None);
  w.command(m, "help.support.commerciale", std::nullopt, true, T::None);
  MenuWriter::separator(m);
  // Update is enabled only when the window is outdated. "help.update" has no table row, so command
  // gives it the raw key as a label, which the next line replaces with the text for the current
  // state.
  w.command(m, "help.update", std::nullopt, in.outdated, T::None);
  m.back().label =
      label(in.outdated ? "help.update.outdated" : "help.update.current", w.language());
  MenuWriter::separator(m);
  w.command(m, "help.about", std::nullopt, true, T::None);
  return menu;
}

// Depth-first search that returns the first non-submenu, non-separator item whose id matches,
// descending into submenus in order. Item is deduced from the container, so the const overload
// gets a const MenuItem*.
template <class Bar>
auto* find_in(Bar& items, std::string_view id) {
  using Item = std::remove_reference_t<decltype(items.front())>;
  for (auto& item : items) {
    if (item.kind != MenuItemKind::Submenu && item.kind != MenuItemKind::Separator && item.id == id)
      return &item;
    if (item.kind == MenuItemKind::Submenu) {
      if (Item* found = find_in(item.items, id)) return found;
    }
  }
  // The cast gives this return the same Item* type as the other return statement.
  return static_cast<Item*>(nullptr);
}

}  // namespace

// Modifiers always come in the order Ctrl, Shift, Alt; for example {true, true, false, "O"} gives
// "Ctrl+Shift+O".
std::string Accelerator::text() const {
  std::string t;
  if (ctrl) t += "Ctrl+";
  if (shift) t += "Shift+";
  if (alt) t += "Alt+";
  t += key;
  return t;
}

// The menus are appended in a fixed order; the writer records ids as it goes, so BuiltMenu::items
// and checks follow that same order.
BuiltMenu build_menu(const MenuInputs& inputs) {
  BuiltMenu built;
  MenuWriter writer(built, inputs.language);
  built.bar.menus.push_back(file_menu(writer, inputs));
  built.bar.menus.push_back(edit_menu(writer));
  built.bar.menus.push_back(view_menu(writer));
  built.bar.menus.push_back(window_menu(writer, inputs));
  built.bar.menus.push_back(help_menu(writer, inputs));
  return built;
}

// The digit is (index + 1) mod 10: index 0 gives "&1", index 9 gives "&0" and index 10 wraps back
// to "&1". Ampersands in the text are doubled, so "A & B" shows literally instead of marking a
// mnemonic.
std::string numbered_label(std::size_t index, std::string_view text) {
  std::string label = "&";
  label += static_cast<char>('0' + (index + 1) % 10);
  label += ' ';
  label += replace_all(text, "&", "&&");
  return label;
}

// The suffix is added before numbering, so it follows the name after the digit and space, e.g.
// index 0 gives "&1 " then the name and suffix.
std::string recent_label(const RecentDocument& document, std::size_t index) {
  std::string name = document.name;
  if (document.kind == RecentKind::Ornel) name += " (Ornel)";
  return numbered_label(index, name);
}

// Only a leading prefix is removed; any other title comes back unchanged. The result views the
// caller's string, which must outlive it.
std::string_view window_item_title(std::string_view title) {
  if (title.starts_with(kTitlePrefix)) title.remove_prefix(kTitlePrefix.size());
  return title;
}

// Returns false when there is no update state, when the lock yields nothing or when no latest
// build is known. A window missing from window_builds also counts as current; otherwise the
// window's recorded build is compared with the latest one.
bool window_outdated(Updates* updates, const std::string& label) {
  if (updates == nullptr) return false;
  auto data = updates->data.lock();
  if (!data) return false;
  const auto& d = **data;
  if (!d.latest_build) return false;
  const auto it = d.window_builds.find(label);
  return it != d.window_builds.end() && it->second != *d.latest_build;
}

// Only ids listed in kTabs pass; the label then comes from kLabels, and an id missing there also
// gives nullopt.
std::optional<std::string_view> view_tab_label(std::string_view id, LanguageIndex language) {
  for (const auto& tab : kTabs) {
    if (tab.id != id) continue;
    for (const auto& row : kLabels) {
      if (row.key == id) return localized(row.text, language);
    }
  }
  return std::nullopt;
}

// Both overloads share find_in; they return null for an unknown id, since separators and submenus
// are never matched.
MenuItem* find_menu_item(MenuBar& bar, std::string_view id) { return find_in(bar.menus, id); }
const MenuItem* find_menu_item(const MenuBar& bar, std::string_view id) {
  return find_in(bar.menus, id);
}

}  // namespace ornel

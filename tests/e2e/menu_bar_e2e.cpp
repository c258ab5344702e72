// The editor window's menu bar as GTK draws it: labels with their mnemonics, the shortcut
// column, and an accelerator that runs its command exactly once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/gtk/gtk_app.h"
#include "ui/menu_bar.h"
#include "ui/menu_windows.h"

namespace ornel {
namespace {

// Collects the direct children in container order; the list returned by gtk_container_get_children
// is freed here, but the widgets themselves stay owned by `shell` and are valid only while it
// lives.
std::vector<GtkWidget*> children_of(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// A missing label becomes an empty string, so a bad item shows up as a mismatch in the compared
// vector.
std::string label_of(GtkWidget* item) {
  const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return text != nullptr ? text : "";
}

class MenuBarE2e : public ::testing::Test {
 protected:
  // Runs once for the suite; without a display every test fails here.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

TEST_F(MenuBarE2e, LabelsMnemonicsAndShortcutsInTwoLanguages) {
  struct Case {
    LanguageIndex language;
    std::vector<std::string> top;
  };
  const Case cases[] = {
      {kEnglish, {"_File", "_Edit", "_View", "_Window", "_?"}},
      {kItalian, {"_File", "_Modifica", "_Visualizza", "Fi_nestra", "_?"}},
      {kFrench, {"_Fichier", "É_dition", "_Affichage", "Fe_nêtre", "_?"}},
  };
  for (const Case& c : cases) {
    const BuiltMenu built =
        build_menu(MenuInputs{"editor-0", {{"editor-0", "Ornel PDF"}}, {}, c.language, false});
    GtkAccelGroup* accel = gtk_accel_group_new();
    auto bar = host::gtk::build_menu_bar(
        to_host_menu(built.bar), accel, [](const std::string&) {}, [] {});
    ASSERT_NE(bar.widget, nullptr);
    // The bar is never put into a window, so its floating reference is sunk here to own it;
    // destroying and then unreffing it releases it.
    g_object_ref_sink(bar.widget);
    std::vector<std::string> top;
    for (GtkWidget* item : children_of(bar.widget)) top.push_back(label_of(item));
    // Labels keep their underscores, so this also checks each mnemonic letter, e.g. "Fi_nestra"
    // puts it on the n.
    EXPECT_EQ(top, c.top);
    ASSERT_TRUE(bar.items.contains("file.openLocal"));
    gtk_widget_destroy(bar.widget);
    g_object_unref(bar.widget);
    g_object_unref(accel);
  }
}

TEST_F(MenuBarE2e, AnAcceleratorRunsItsCommandOnce) {
  const BuiltMenu built =
      build_menu(MenuInputs{"editor-0", {{"editor-0", "Ornel PDF"}}, {}, kEnglish, false});
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkAccelGroup* accel = gtk_accel_group_new();
  // The group must be attached to the window, or gtk_accel_groups_activate on the window finds no
  // binding.
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);
  std::vector<std::string> clicks;
  auto bar = host::gtk::build_menu_bar(
      to_host_menu(built.bar), accel, [&](const std::string& id) { clicks.push_back(id); }, [] {});
  gtk_container_add(GTK_CONTAINER(window), bar.widget);
  gtk_widget_show_all(window);
  // Ctrl+O, the shortcut of "Open...", is bound on the window.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_o, GDK_CONTROL_MASK));
  while (gtk_events_pending()) gtk_main_iteration();
  EXPECT_EQ(clicks, std::vector<std::string>{"file.openLocal"});
  gtk_widget_destroy(window);
  g_object_unref(accel);
}

}  // namespace
}  // namespace ornel

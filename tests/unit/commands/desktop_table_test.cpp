// The desktop table as the editor page knows it: every name the page may send, where it
// runs, and which names are answered as unknown by this build.
#include "commands/desktop_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ornel::commands {
namespace {

// The page's list: 79 names, each with where it runs.
const std::vector<CommandSpec> kPageCommands = {
    {"report_build", Runs::Sync},
    {"report_editor_version", Runs::Sync},
    {"report_offline_copy", Runs::Sync},
    {"connectivity_state", Runs::Sync},
    {"is_desktop_shell", Runs::Sync},
    {"get_file_icon", Runs::Async},
    {"get_file_thumbnail", Runs::Async},
    {"preview_file", Runs::Async},
    {"open_file_path", Runs::Sync},
    {"take_pending_open_path", Runs::Sync},
    {"load_open_file", Runs::Sync},
    {"get_thumbnail_logging", Runs::Sync},
    {"set_thumbnail_logging", Runs::Sync},
    {"save_file_path", Runs::Sync},
    {"save_file_as", Runs::Sync},
    {"close_window", Runs::Sync},
    {"open_pdf_dialog", Runs::Sync},
    {"set_window_title", Runs::Sync},
    {"set_menu_state", Runs::Sync},
    {"set_close_guard", Runs::Sync},
    {"set_handled_commands", Runs::Sync},
    {"set_signed_in", Runs::Sync},
    {"set_text_focus", Runs::Sync},
    {"panel_preferences", Runs::Sync},
    {"report_panels", Runs::Sync},
    {"report_zoom", Runs::Sync},
    {"set_open_zoom", Runs::Sync},
    {"zoom_on_open", Runs::Sync},
    {"editor_language", Runs::Sync},
    {"set_editor_language", Runs::Sync},
    {"app_update_offer", Runs::Sync},
    {"tutorials_offer", Runs::Sync},
    {"tutorials_offer_answer", Runs::Async},
    {"install_app_update", Runs::Async},
    {"about_open", Runs::Async},
    {"set_about_auto_open", Runs::Sync},
    {"open_received_pdf", Runs::Async},
    {"set_received_pdf_notify", Runs::Sync},
    {"set_received_background", Runs::Sync},
    {"received_add_folder", Runs::Async},
    {"received_remove_folder", Runs::Sync},
    {"clear_recent_documents", Runs::Sync},
    {"set_check_updates", Runs::Sync},
    {"check_app_update_now", Runs::Async},
    {"set_remember_layout", Runs::Sync},
    {"reset_layout", Runs::Sync},
    {"open_tutorials_window", Runs::Async},
    {"tutorials_notice_reset", Runs::Sync},
    {"open_download", Runs::Sync},
    {"reveal_download", Runs::Sync},
    {"open_external", Runs::Sync},
    {"support_manifest", Runs::Async},
    {"report_to_shell", Runs::Sync},
    {"support_account", Runs::Async},
    {"support_send", Runs::Async},
    {"retry_editor", Runs::Async},
    {"request_reset", Runs::Sync},
    {"run_menu_command", Runs::Async},
    {"get_default_pdf_status", Runs::Sync},
    {"request_default_pdf", Runs::Async},
    {"add_recent_document", Runs::Sync},
    {"debug_log", Runs::Sync},
    {"update_menu", Runs::Sync},
    {"mcp_live_ready", Runs::Sync},
    {"mcp_live_read_input", Runs::Sync},
    {"mcp_live_write_output", Runs::Sync},
    {"mcp_live_progress", Runs::Sync},
    {"mcp_live_reply", Runs::Sync},
    {"mcp_console_read", Runs::Sync},
    {"mcp_console_clear", Runs::Sync},
    {"mcp_set_enabled", Runs::Sync},
    {"mcp_add_folder", Runs::Async},
    {"mcp_remove_folder", Runs::Sync},
    {"mcp_connect_client", Runs::Sync},
    {"mcp_disconnect_client", Runs::Sync},
    {"mcp_config_snippet", Runs::Sync},
    {"mcp_open_console", Runs::Async},
    {"mcp_console_status", Runs::Sync},
    {"mcp_open_preferences", Runs::Async},
};

// Listed names that no family defines yet: the page gets "Command {name} not found".
const std::set<std::string_view> kAnsweredAsUnknown = {
};

// Compares kDesktopCommands with the page's list. Both must have the same size, the page list must
// hold 79 distinct names, and every entry of the program's list must appear in the page list with
// the same sync or async kind.
TEST(DesktopCommandTable, TheCodesListIsThePagesList) {
  ASSERT_EQ(kDesktopCommands.size(), kPageCommands.size());
  std::set<std::string_view> names;
  // insert reports false in .second for a name already seen, which flags a repeated page row.
  for (const CommandSpec& spec : kPageCommands) EXPECT_TRUE(names.insert(spec.name).second);
  // Pins the count, so adding or removing a page name must also update this number.
  EXPECT_EQ(names.size(), 79u);
  for (const CommandSpec& spec : kDesktopCommands) {
    const auto it = std::find_if(kPageCommands.begin(), kPageCommands.end(),
                                 [&](const CommandSpec& p) { return p.name == spec.name; });
    // ASSERT ends the test here when the name is absent, so the end iterator is never dereferenced
    // on the next line.
    ASSERT_NE(it, kPageCommands.end()) << spec.name;
    EXPECT_EQ(it->runs, spec.runs) << spec.name;
  }
}

// Builds the real table from all families. Each page name must have a row exactly when it is not
// in kAnsweredAsUnknown, and while that set is empty every page name needs a row. The table may
// also define no name outside the page list.
TEST(DesktopCommandTable, EveryListedNameHasOneRowUnlessAnsweredAsUnknown) {
  auto table = build_desktop_command_table();
  ASSERT_TRUE(table) << table.error();
  const std::vector<std::string> defined = table->names();
  for (const CommandSpec& spec : kPageCommands) {
    const bool has_row = std::find(defined.begin(), defined.end(), spec.name) != defined.end();
    // EXPECT_NE on two bools works as exclusive or: a name with a row must not be listed as
    // unknown, and a name without one must be.
    EXPECT_NE(has_row, kAnsweredAsUnknown.contains(spec.name)) << spec.name;
  }
  // The reverse direction: every name the table defines must be one the page knows.
  for (const std::string& name : defined) {
    EXPECT_TRUE(std::any_of(kPageCommands.begin(), kPageCommands.end(),
                            [&](const CommandSpec& p) { return p.name == name; }))
        << name;
  }
}

// Appends a copy of the first family, so each of its names is defined twice, and building must
// fail with a "defined twice" error. front() needs at least one family to exist.
TEST(DesktopCommandTable, AFamilyThatRedefinesANameFailsTheBuild) {
  std::vector<CommandFamily> families(desktop_command_families().begin(),
                                      desktop_command_families().end());
  families.push_back(families.front());
  auto table = build_desktop_command_table(families);
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find("is defined twice"), std::string::npos) << table.error();
}

}  // namespace
}  // namespace ornel::commands

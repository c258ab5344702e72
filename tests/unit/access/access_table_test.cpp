/*
 * Checks the generated access table against hand-written expectations: own permissions with their
 * commands and the capabilities granting them, and each capability's window patterns. The
 * ResolvedTable fixture reads the editor hosts from build_app_context, turns a list of
 * capabilities into the grant descriptions it should produce, and compares them with describe's
 * text form of the table's grants. Expectations list sizes and orders exactly, so any added
 * permission, command or capability must be added here too.
 */
#include "access/access_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access/app_context.h"

namespace ornel {
namespace {

// Entries are compared to app_permissions by index, so the list order must match the table;
// granted_by order does not matter, since grants_of sorts it.
struct ExpectedPermission {
  std::string identifier;
  std::vector<std::string> commands;
  std::vector<std::string> granted_by;
};

// The application's own permissions and the capabilities that grant them.
const std::vector<ExpectedPermission>& expected_permissions() {
  // Kept in identifier order, matching the table; commands inside an entry keep the table's order.
  static const std::vector<ExpectedPermission> table = {
      {"allow-about-open", {"about_open"}, {"default"}},
      {"allow-add-recent-document", {"add_recent_document"}, {"remote-editor"}},
      {"allow-app-update-offer", {"app_update_offer"}, {"remote-editor"}},
      {"allow-clear-recents", {"clear_recent_documents"}, {"default"}},
      {"allow-close-window", {"close_window"}, {"remote-editor", "tutorials"}},
      {"allow-connectivity-state", {"connectivity_state"}, {"remote-editor"}},
      {"allow-debug-log", {"debug_log"}, {"remote-editor"}},
      {"allow-editor-language", {"editor_language"}, {"remote-editor"}},
      {"allow-get-default-pdf-status", {"get_default_pdf_status"}, {"default"}},
      {"allow-get-file-icon", {"get_file_icon"}, {"remote-editor"}},
      {"allow-get-file-thumbnail", {"get_file_thumbnail"}, {"remote-editor"}},
      {"allow-get-thumbnail-logging", {"get_thumbnail_logging"}, {"remote-editor"}},
      {"allow-install-app-update", {"install_app_update"}, {"remote-editor"}},
      {"allow-is-desktop-shell", {"is_desktop_shell"}, {"remote-editor"}},
      {"allow-layout-settings", {"set_remember_layout", "reset_layout"}, {"default"}},
      {"allow-load-open-file", {"load_open_file"}, {"remote-editor"}},
      {"allow-mcp-bridge",
       {"mcp_ready", "mcp_read_input", "mcp_write_output", "mcp_progress", "mcp_reply"},
       {"mcp-editor"}},
      {"allow-mcp-console",
       {"mcp_console_read", "mcp_console_clear", "mcp_console_status", "mcp_open_preferences"},
       {"default"}},
      {"allow-mcp-live",
       {"mcp_live_ready", "mcp_live_read_input", "mcp_live_write_output", "mcp_live_progress",
        "mcp_live_reply"},
       {"remote-editor"}},
      {"allow-mcp-settings",
       {"mcp_set_enabled", "mcp_add_folder", "mcp_remove_folder", "mcp_connect_client",
        "mcp_disconnect_client", "mcp_config_snippet", "mcp_open_console"},
       {"default"}},
      {"allow-open-download", {"open_download"}, {"remote-editor"}},
      {"allow-open-external", {"open_external"}, {"default", "remote-editor"}},
      {"allow-open-file-path", {"open_file_path"}, {"remote-editor"}},
      {"allow-open-pdf-dialog", {"open_pdf_dialog"}, {"remote-editor"}},
      {"allow-open-received-pdf", {"open_received_pdf"}, {"default"}},
      {"allow-panel-preferences", {"panel_preferences"}, {"remote-editor"}},
      {"allow-preview-file", {"preview_file"}, {"remote-editor"}},
      {"allow-received-settings",
       {"set_received_background", "received_add_folder", "received_remove_folder"},
       {"default"}},
      {"allow-report-build", {"report_build"}, {"remote-editor"}},
      {"allow-report-editor-version", {"report_editor_version"}, {"remote-editor"}},
      {"allow-report-offline-copy", {"report_offline_copy"}, {"remote-editor"}},
      {"allow-report-panels", {"report_panels"}, {"remote-editor"}},
      {"allow-report-to-shell", {"report_to_shell"}, {"remote-editor"}},
      {"allow-report-zoom", {"report_zoom"}, {"remote-editor"}},
      {"allow-request-default-pdf", {"request_default_pdf"}, {"default"}},
      {"allow-request-reset", {"request_reset"}, {"default"}},
      {"allow-retry-editor", {"retry_editor"}, {"default"}},
      {"allow-reveal-download", {"reveal_download"}, {"remote-editor"}},
      {"allow-run-menu-command", {"run_menu_command"}, {"remote-editor"}},
      {"allow-save-file-as", {"save_file_as"}, {"remote-editor"}},
      {"allow-save-file-path", {"save_file_path"}, {"remote-editor"}},
      {"allow-set-about-auto-open", {"set_about_auto_open"}, {"default"}},
      {"allow-set-close-guard", {"set_close_guard"}, {"remote-editor"}},
      {"allow-set-editor-language", {"set_editor_language"}, {"default"}},
      {"allow-set-handled-commands", {"set_handled_commands"}, {"remote-editor"}},
      {"allow-set-menu-state", {"set_menu_state"}, {"remote-editor"}},
      {"allow-set-open-zoom", {"set_open_zoom"}, {"default"}},
      {"allow-set-received-pdf-notify", {"set_received_pdf_notify"}, {"default"}},
      {"allow-set-signed-in", {"set_signed_in"}, {"remote-editor"}},
      {"allow-set-text-focus", {"set_text_focus"}, {"remote-editor"}},
      {"allow-set-thumbnail-logging", {"set_thumbnail_logging"}, {"remote-editor"}},
      {"allow-set-window-title", {"set_window_title"}, {"remote-editor"}},
      {"allow-support-account", {"support_account"}, {"default"}},
      {"allow-support-manifest", {"support_manifest"}, {"default"}},
      {"allow-support-send", {"support_send"}, {"default"}},
      {"allow-take-pending-open-path", {"take_pending_open_path"}, {"remote-editor"}},
      {"allow-tutorials-offer", {"tutorials_offer", "tutorials_offer_answer"}, {"remote-editor"}},
      {"allow-tutorials-settings",
       {"open_tutorials_window", "tutorials_notice_reset"},
       {"default"}},
      {"allow-update-menu", {"update_menu"}, {"remote-editor"}},
      {"allow-update-settings", {"set_check_updates", "check_app_update_now"}, {"default"}},
      {"allow-zoom-on-open", {"zoom_on_open"}, {"remote-editor"}},
  };
  return table;
}

const std::map<std::string, std::vector<std::string>>& expected_windows() {
  // Window lists are compared for equality with each capability's windows, in the table's order.
  static const std::map<std::string, std::vector<std::string>> windows = {
      {"default",
       {"about", "editor-*", "mcp-console", "pdf-preview", "pdf-received", "preferences",
        "support"}},
      {"mcp-editor", {"mcp-editor"}},
      {"remote-editor", {"editor-*"}},
      {"tutorials", {"tutorials"}},
  };
  return windows;
}

// A grant as text: "local" or the remote pattern, then the window patterns.
std::string describe(const AccessGrant& g) {
  std::string out = g.context == GrantContext::Local ? "local" : std::string(g.remote_pattern);
  for (const auto w : g.windows) out += " " + std::string(w);
  return out;
}

std::vector<std::string> describe(const CommandGrants* entry) {
  std::vector<std::string> out;
  // A command missing from the table gives an empty list, which differs from any expected grants.
  if (entry == nullptr) return out;
  for (const AccessGrant& g : entry->grants) out.push_back(describe(g));
  return out;
}

class ResolvedTable : public ::testing::Test {
 protected:
  // Hosts come from the app context, so expected remote patterns follow whatever hosts it
  // configures; a failed ASSERT here ends the test before its body runs.
  void SetUp() override {
    auto ctx = build_app_context();
    ASSERT_TRUE(ctx.has_value()) << ctx.error();
    m_production = "https://" + ctx->editor.production + "/*";
    m_development = "https://" + ctx->editor.development + "/*";
  }

  // The grants a capability contributes to each of its commands.
  std::vector<std::string> grants_of(const std::string& capability) const {
    std::string windows;
    for (const auto& w : expected_windows().at(capability)) windows += " " + w;
    std::vector<std::string> out{"local" + windows};
    if (capability != "default") {
      out.push_back(m_production + windows);
      out.push_back(m_development + windows);
    }
    return out;
  }

  // Capabilities are resolved in identifier order, each adding its grants.
  std::vector<std::string> grants_of(std::vector<std::string> capabilities) const {
    // Sorting mirrors the table's identifier order, so {"remote-editor", "default"} yields
    // default's grants first.
    std::sort(capabilities.begin(), capabilities.end());
    std::vector<std::string> out;
    for (const auto& c : capabilities) {
      for (auto& g : grants_of(c)) out.push_back(std::move(g));
    }
    return out;
  }

  const AccessTable& m_table = resolved_access_table();
  std::string m_production;
  std::string m_development;
};

TEST_F(ResolvedTable, OwnPermissionsAreTheManifest) {
  // Both sizes are asserted before the loop so index i stays in range for both lists.
  ASSERT_EQ(m_table.app_permissions.size(), 61u);
  ASSERT_EQ(expected_permissions().size(), 61u);
  for (std::size_t i = 0; i < 61; ++i) {
    const AppPermission& p = m_table.app_permissions[i];
    const ExpectedPermission& e = expected_permissions()[i];
    EXPECT_EQ(p.identifier, e.identifier);
    // Commands must match in number and order, not just as a set.
    EXPECT_EQ(std::vector<std::string>(p.allow.begin(), p.allow.end()), e.commands) << e.identifier;
    EXPECT_TRUE(p.deny.empty()) << e.identifier;
  }
}

TEST_F(ResolvedTable, EveryOwnCommandHasOnePermissionAndItsGrants) {
  std::map<std::string, int> permissions_of;
  for (const AppPermission& p : m_table.app_permissions) {
    // Counts how many permissions name each command: 84 distinct commands, each in exactly one
    // permission.
    for (const auto c : p.allow) ++permissions_of[std::string(c)];
  }
  EXPECT_EQ(permissions_of.size(), 84u);
  for (const auto& [command, count] : permissions_of) EXPECT_EQ(count, 1) << command;

  for (const ExpectedPermission& e : expected_permissions()) {
    for (const std::string& command : e.commands) {
      // Each own command's whole grant list, in order, must equal what its granting capabilities
      // produce.
      EXPECT_EQ(describe(m_table.find_allowed(command)), grants_of(e.granted_by)) << command;
    }
  }
}

TEST_F(ResolvedTable, SharedCommandsKeepCapabilityOrder) {
  const std::string editor_windows = " editor-*";
  const std::string tutorials = " tutorials";
  // remote-editor sorts before tutorials, so its three grants come first, each capability keeping
  // local, production, development order.
  EXPECT_EQ(describe(m_table.find_allowed("close_window")),
            (std::vector<std::string>{"local" + editor_windows, m_production + editor_windows,
                                      m_development + editor_windows, "local" + tutorials,
                                      m_production + tutorials, m_development + tutorials}));
  // default's single local grant carries all seven of its windows, ahead of remote-editor's three
  // grants for editor-*.
  EXPECT_EQ(describe(m_table.find_allowed("open_external")),
            (std::vector<std::string>{
                "local about editor-* mcp-console pdf-preview pdf-received preferences support",
                "local" + editor_windows, m_production + editor_windows,
                m_development + editor_windows}));
}

TEST_F(ResolvedTable, Capabilities) {
  // Four capabilities, compared by index against the list below in identifier order.
  ASSERT_EQ(m_table.capabilities.size(), 4u);
  const struct {
    std::string identifier;
    std::size_t own_permissions;
    std::size_t own_commands;
    bool remote;
  } expected[] = {
      {"default", 21, 35, false},
      {"mcp-editor", 1, 5, true},
      {"remote-editor", 40, 45, true},
      {"tutorials", 1, 1, true},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const CapabilityInfo& c = m_table.capabilities[i];
    const auto& e = expected[i];
    EXPECT_EQ(c.identifier, e.identifier);
    EXPECT_EQ(std::vector<std::string>(c.windows.begin(), c.windows.end()),
              expected_windows().at(e.identifier));
    // Every capability here, remote ones included, also covers local pages.
    EXPECT_TRUE(c.local) << e.identifier;
    const std::vector<std::string> remote =
        e.remote ? std::vector<std::string>{m_production, m_development}
                 : std::vector<std::string>{};
    EXPECT_EQ(std::vector<std::string>(c.remote.begin(), c.remote.end()), remote) << e.identifier;
    std::size_t own = 0;
    std::size_t commands = 0;
    for (const auto ref : c.permissions) {
      // References with ':' name framework permissions and are skipped; e.g. default's 21 own
      // permissions cover 35 commands (mcp-settings alone gives 7).
      if (ref.find(':') != std::string_view::npos) continue;
      ++own;
      for (const AppPermission& p : m_table.app_permissions) {
        if (p.identifier == ref) commands += p.allow.size();
      }
    }
    EXPECT_EQ(own, e.own_permissions) << e.identifier;
    EXPECT_EQ(commands, e.own_commands) << e.identifier;
  }
}

TEST_F(ResolvedTable, FrameworkCommands) {
  // Framework commands go to default and remote-editor, except fs commands, shell open and window
  // close, which only default grants locally.
  const auto shared = grants_of(std::vector<std::string>{"default", "remote-editor"});
  const auto local_only = grants_of(std::vector<std::string>{"default"});
  std::size_t framework = 0;
  for (const CommandGrants& entry : m_table.allowed) {
    const std::string key(entry.command);
    if (!key.starts_with("plugin:")) continue;
    ++framework;
    const bool default_only =
        key.starts_with("plugin:fs|") || key == "plugin:shell|open" || key == "plugin:window|close";
    EXPECT_EQ(describe(&entry), default_only ? local_only : shared) << key;
  }
  for (const char* key :
       {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:shell|open",
        "plugin:window|close", "plugin:window|internal_toggle_maximize", "plugin:event|listen"}) {
    EXPECT_NE(m_table.find_allowed(key), nullptr) << key;
  }
  // allowed holds the 84 own commands plus each framework command, and nothing is denied.
  EXPECT_EQ(m_table.allowed.size(), 84u + framework);
  EXPECT_TRUE(m_table.denied.empty());
  // Every command a manifest names is granted somewhere.
  ASSERT_EQ(m_table.known_commands.size(), m_table.allowed.size());
  for (std::size_t i = 0; i < m_table.allowed.size(); ++i) {
    EXPECT_EQ(m_table.known_commands[i], m_table.allowed[i].command);
  }
  // Only fs contributes a global scope, with empty allow and deny lists.
  ASSERT_EQ(m_table.global_scopes.size(), 1u);
  EXPECT_EQ(m_table.global_scopes[0].plugin, "fs");
  EXPECT_TRUE(m_table.global_scopes[0].allow.empty());
  EXPECT_TRUE(m_table.global_scopes[0].deny.empty());
}

TEST_F(ResolvedTable, RemoteGrantsFollowTheEditors) {
  for (const CommandGrants& entry : m_table.allowed) {
    for (const AccessGrant& g : entry.grants) {
      if (g.context == GrantContext::Local) continue;
      EXPECT_EQ(g.remote_path, "/*");
      EXPECT_EQ(g.origin, g.remote_pattern == m_production ? EditorOriginRef::Production
                                                           : EditorOriginRef::Development);
    }
  }
}

}  // namespace
}  // namespace ornel

/*
 * Tests the command access check. Given a command name, a window label and the page URL, refusal
 * returns nothing when the command is allowed. It returns "not allowed by ACL" when the name is
 * known but no capability grants it to that window and origin, and "not found" for names outside
 * the table. origins_with builds the origin set from the compiled-in context, and check compares
 * one case with its expected outcome. The cases pin the matching rules: exact scheme, host
 * compared without letter case, the default port accepted, and labels matched whole.
 */
#include "access/command_access.h"

#include <string>

#include <gtest/gtest.h>

#include "access/app_context.h"

namespace ornel {
namespace {

// Editor pages as the windows load them, frontend query included. The cases below show that
// another path or fragment on the same origin is treated alike.
constexpr const char* kProduction = "https://pdf.ornel.it/editor?shell=ornel-desktop&v=110";
constexpr const char* kDevelopment = "https://pdf-dev.ornel.it/editor?shell=ornel-desktop&v=110";

// Builds the origins the checker knows: the frontend URL plus the two editor hosts. When an
// override is given, the development editor is replaced by that origin, as the local server test
// does.
AccessOrigins origins_with(const std::optional<std::string>& development_override) {
  const AppContext& ctx = app_context();
  return AccessOrigins{ctx.frontend_url, editor_origins_from(ctx.editor, development_override)};
}

struct Case {
  const char* label;
  const char* url;
  const char* command;
  bool allowed;
};

// In the allowed branch, *refusal sits in the failure message, which gtest evaluates only when the
// expectation fails, so an empty optional is never dereferenced. In the refused branch, ASSERT
// stops the case before the dereference when there is no refusal, and the text must name the
// command.
void check(const CommandAccess& access, const Case& c) {
  const auto refusal = access.refusal(c.command, c.label, c.url);
  if (c.allowed) {
    EXPECT_FALSE(refusal.has_value())
        << c.command << " from " << c.label << " at " << c.url << ": " << *refusal;
  } else {
    ASSERT_TRUE(refusal.has_value()) << c.command << " from " << c.label << " at " << c.url;
    EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

TEST(CommandAccess, ConfiguredHosts) {
  // The cases name the configured hosts; they must be the ones compiled in.
  ASSERT_EQ(app_context().editor.production, "pdf.ornel.it");
  ASSERT_EQ(app_context().editor.development, "pdf-dev.ornel.it");
}

TEST(CommandAccess, WindowsAndPages) {
  const CommandAccess access(resolved_access_table(), origins_with(std::nullopt));
  const Case cases[] = {
      // The production editor is local as well: both editor capabilities apply.
      {"editor-1", kProduction, "set_open_zoom", true},
      {"editor-1", kProduction, "support_send", true},
      {"editor-1", kProduction, "load_open_file", true},
      {"editor-12", kProduction, "open_external", true},
      {"editor-1", kProduction, "plugin:dialog|save", true},
      {"editor-1", kProduction, "plugin:fs|read_file", true},
      {"editor-1", "https://PDF.Ornel.IT:443/other/path#frag", "is_desktop_shell", true},
      // The development editor only has the remote editor's grants.
      {"editor-1", kDevelopment, "load_open_file", true},
      {"editor-1", kDevelopment, "open_external", true},
      {"editor-1", kDevelopment, "plugin:dialog|open", true},
      {"editor-1", kDevelopment, "plugin:event|listen", true},
      {"editor-1", kDevelopment, "set_open_zoom", false},
      {"editor-1", kDevelopment, "support_send", false},
      {"editor-1", kDevelopment, "retry_editor", false},
      {"editor-1", kDevelopment, "plugin:shell|open", false},
      {"editor-1", kDevelopment, "plugin:window|close", false},
      // The program's own pages.
      {"preferences", "ornel://localhost/preferences", "set_remember_layout", true},
      {"preferences", "ornel://localhost/preferences", "plugin:window|close", true},
      {"support", "ornel://localhost/support", "support_send", true},
      {"mcp-console", "ornel://localhost/mcp-console", "mcp_console_read", true},
      {"pdf-received", "ornel://localhost/received", "open_received_pdf", true},
      {"preferences", "ornel://localhost/preferences", "set_window_title", false},
      {"preferences", "ornel://localhost/preferences", "load_open_file", false},
      {"about", "ornel://localhost/about", "plugin:dialog|open", true},
      {"editor-3", "ornel://localhost/offline", "retry_editor", true},
      {"editor-3", "ornel://localhost/start", "is_desktop_shell", true},
      // The hidden editor window of MCP mode: the bridge only.
      {"mcp-editor", kProduction, "mcp_ready", true},
      {"mcp-editor", kProduction, "mcp_read_input", true},
      {"mcp-editor", kDevelopment, "mcp_write_output", true},
      {"mcp-editor", kProduction, "mcp_progress", true},
      {"mcp-editor", "ornel://localhost/start", "mcp_reply", true},
      {"mcp-editor", kProduction, "is_desktop_shell", false},
      {"mcp-editor", kProduction, "mcp_live_ready", false},
      {"mcp-editor", kProduction, "plugin:dialog|open", false},
      {"editor-1", kProduction, "mcp_ready", false},
      // The tutorials window: closing itself only.
      {"tutorials", "ornel://localhost/tutorials", "close_window", true},
      {"tutorials", kProduction, "close_window", true},
      {"tutorials", kDevelopment, "close_window", true},
      {"tutorials", kProduction, "set_open_zoom", false},
      {"tutorials", kDevelopment, "plugin:app|version", false},
      {"tutorials", kProduction, "plugin:window|close", false},
      // Any other page, in an editor window.
      {"editor-1", "https://example.com/editor", "is_desktop_shell", false},
      {"editor-1", "https://example.com/editor", "open_external", false},
      {"editor-1", "https://example.com/editor", "plugin:app|name", false},
      {"editor-1", "https://pdf.ornel.it.evil.com/editor", "is_desktop_shell", false},
      {"editor-1", "https://evilpdf.ornel.it/editor", "is_desktop_shell", false},
      {"editor-1", "https://evil.com/?https://pdf.ornel.it/", "is_desktop_shell", false},
      {"editor-1", "https://pdf.ornel.it@evil.com/editor", "is_desktop_shell", false},
      {"editor-1", "http://pdf.ornel.it/editor", "is_desktop_shell", false},
      {"editor-1", "http://pdf.ornel.it/editor", "set_open_zoom", false},
      {"editor-1", "https://pdf.ornel.it:8443/editor", "is_desktop_shell", false},
      {"editor-1", "https://pdf.ornel.it:8443/editor", "set_open_zoom", false},
      {"editor-1", "wss://pdf.ornel.it/editor", "is_desktop_shell", false},
      {"editor-1", "http://127.0.0.1:8123/editor", "is_desktop_shell", false},
      {"editor-1", "about:blank", "is_desktop_shell", false},
      {"editor-1", "", "is_desktop_shell", false},
      {"editor-1", "not a url", "open_external", false},
      // Window labels no capability names.
      {"main", kProduction, "is_desktop_shell", false},
      {"editor", kProduction, "is_desktop_shell", false},
      {"xeditor-1", kProduction, "is_desktop_shell", false},
      {"Editor-1", kProduction, "is_desktop_shell", false},
      {"", "ornel://localhost/preferences", "set_remember_layout", false},
      {"preferences-2", "ornel://localhost/preferences", "set_remember_layout", false},
  };
  for (const Case& c : cases) check(access, c);
}

TEST(CommandAccess, DevelopmentEditorMovedToALocalServer) {
  const CommandAccess access(resolved_access_table(), origins_with("http://127.0.0.1:8123"));
  const Case cases[] = {
      {"editor-1", "http://127.0.0.1:8123/editor?shell=ornel-desktop&v=110", "load_open_file",
       true},
      {"mcp-editor", "http://127.0.0.1:8123/editor", "mcp_ready", true},
      {"editor-1", "http://127.0.0.1:8123/editor", "set_open_zoom", false},
      {"editor-1", "http://127.0.0.1:8124/editor", "load_open_file", false},
      {"editor-1", "https://127.0.0.1:8123/editor", "load_open_file", false},
      {"editor-1", kDevelopment, "load_open_file", false},
      {"editor-1", kProduction, "load_open_file", true},
  };
  for (const Case& c : cases) check(access, c);
}

// Names outside the table are answered "not found", not refused by the ACL. Matching is exact,
// with no case folding or trimming, and an empty name is unknown. plugin:dialog|ask is unknown
// even though other dialog commands are granted.
TEST(CommandAccess, UnknownCommands) {
  const CommandAccess access(resolved_access_table(), origins_with(std::nullopt));
  for (const char* command :
       {"frobnicate", "plugin:dialog|ask", "", "Is_desktop_shell", "is_desktop_shell "}) {
    EXPECT_EQ(access.refusal(command, "editor-1", kProduction),
              "Command " + std::string(command) + " not found");
  }
}

// Walks every command the resolved table allows for the program itself. Each must be granted to at
// least one of these labels from the production editor or, failing that, from the preferences
// page; a command granted nowhere fails here.
TEST(CommandAccess, EveryOwnCommandIsGrantedSomewhere) {
  const CommandAccess access(resolved_access_table(), origins_with(std::nullopt));
  const char* labels[] = {"editor-1", "mcp-editor", "tutorials", "preferences"};
  for (const AppPermission& p : resolved_access_table().app_permissions) {
    for (const auto command : p.allow) {
      bool granted = false;
      for (const char* label : labels)
        granted = granted || !access.refusal(command, label, kProduction);
      EXPECT_TRUE(granted ||
                  !access.refusal(command, "preferences", "ornel://localhost/preferences"))
          << command;
    }
  }
}

// The three-argument form must give the compiled-in answers. The five-argument form takes an
// explicit table and origins, here granting retry_editor to an editor window's offline page.
TEST(CommandAccess, CompiledInCheck) {
  EXPECT_EQ(command_access_refusal("is_desktop_shell", "editor-1", kProduction), std::nullopt);
  EXPECT_EQ(command_access_refusal("is_desktop_shell", "editor-1", "https://example.com/"),
            "Command is_desktop_shell not allowed by ACL");
  EXPECT_EQ(command_access_refusal("nope", "editor-1", kProduction), "Command nope not found");
  EXPECT_EQ(command_access_refusal(resolved_access_table(), origins_with(std::nullopt),
                                   "retry_editor", "editor-2", "ornel://localhost/offline"),
            std::nullopt);
}

}  // namespace
}  // namespace ornel

/*
 * Starts the process. run_program builds the application context on a thread with a large stack,
 * then picks MCP or desktop mode from the arguments. Both modes fill a host::AppBuilder from the
 * StartupWiring, using its optional callbacks only when they are set. Each returns the host's run
 * result, or kContextExitCode when the context or the build fails. The remaining functions parse
 * the arguments and the roots variable for the two modes.
 */
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "platform/process.h"
#include "shell/editor_address.h"
#include "shell/run_events.h"
#include "shell/states.h"

namespace ornel {
namespace {

// Stack size for the thread that builds the context. run_program fails if such a thread can't be
// started.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Never destroyed, not even by the process's exit.
host::BuiltApp& keep_until_exit(std::unique_ptr<host::BuiltApp> app) {
  // Heap-allocated and never deleted, so no static destructor tears the apps down at exit. The
  // mutex guards concurrent pushes.
  static auto* kept = new std::vector<std::unique_ptr<host::BuiltApp>>();
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(app));
  return *kept->back();
}

void fatal(std::string_view text) {
  // %.*s prints exactly text.size() bytes, because a string_view need not end with a null
  // character. The flush makes the message appear before the process returns its exit code.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

host::AppIdentity identity_of(const AppContext& context) {
  host::AppIdentity identity;
  if (!context.identifier.empty()) identity.identifier = context.identifier;
  if (!context.product_name.empty()) identity.product_name = context.product_name;
  return identity;
}

int run_mcp(const std::vector<std::string>& args, host::Backend& backend,
            const StartupWiring& wiring, const AppContext& context) {
  McpSetup setup;
  const char* env = std::getenv("ORNEL_MCP_ROOTS");
  // Roots from --root arguments come first, then those from ORNEL_MCP_ROOTS. An unset variable
  // adds none.
  setup.roots =
      mcp_root_folders(args, env != nullptr ? std::optional<std::string_view>(env) : std::nullopt);
  setup.editor_url = mcp_editor_url(editor_url());
  setup.user_agent = user_agent();
  host::AppBuilder builder;
  builder.identity(identity_of(context));
  if (wiring.access_check) builder.access_check(wiring.access_check);
  host::RunEventHandler on_mcp_run_event;
  // Without register_mcp_mode, the handler stays empty and the setup is dropped.
  if (wiring.register_mcp_mode)
    on_mcp_run_event = wiring.register_mcp_mode(builder, std::move(setup));
  auto built = builder.build(backend);
  if (!built) {
    fatal("error while building Ornel MCP: " + built.error());
    return kContextExitCode;
  }
  return (*built)->run(std::move(on_mcp_run_event));
}

int run_desktop(const std::vector<std::string>& args, host::Backend& backend,
                const StartupWiring& wiring, const AppContext& context) {
  // Any process may raise a window of ours: nothing to allow on this desktop.
  const bool startup_task = started_by_startup_task(args);
  host::AppBuilder builder;
  builder.identity(identity_of(context));
  builder.single_instance(
      wiring.on_second_instance
          ? wiring.on_second_instance
          : host::SecondInstanceHandler([](host::App&, std::vector<std::string>, std::string) {}));
  builder.shell_plugin().dialog_plugin().fs_plugin();
  if (wiring.local_page_handler) builder.uri_scheme("ornel", wiring.local_page_handler);
  register_desktop_states(builder.states());
  builder.manage(std::make_shared<DesktopHooks>(wiring.desktop_hooks));
  if (wiring.desktop_invoke_handler) builder.invoke_handler(wiring.desktop_invoke_handler);
  if (wiring.access_check) builder.access_check(wiring.access_check);
  if (wiring.setup_desktop) {
    builder.setup([step = wiring.setup_desktop, startup_task](host::App& app) {
      return step(app, startup_task);
    });
  }
  auto built = builder.build(backend);
  if (!built) {
    fatal("error while building Ornel Desktop: " + built.error());
    return kContextExitCode;
  }
  // The application outlives its event loop: the detached threads of the desktop (folder
  // watcher, connectivity checks) may still reach it while the process ends.
  host::BuiltApp& app = keep_until_exit(std::move(*built));
  // A wired run-event handler replaces on_run_event entirely.
  return app.run(wiring.on_run_event ? wiring.on_run_event : host::RunEventHandler(on_run_event));
}

}  // namespace

RunMode choose_mode(std::span<const std::string> args) {
  // Index 0 is the program name and is skipped. "--mcp" anywhere after it selects MCP mode.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--mcp") return RunMode::Mcp;
  }
  return RunMode::Desktop;
}

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (const char c : value) {
    // Quotes toggle a quoted section and are dropped, and semicolons inside it are kept. For
    // example, a;"b;c";;d gives "a", "b;c", "" and "d".
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(std::exchange(current, {}));
    } else {
      current.push_back(c);
    }
  }
  // The last piece is always pushed, so an empty value gives one empty string and a trailing
  // semicolon gives an empty last piece.
  out.push_back(std::move(current));
  return out;
}

std::vector<std::string> mcp_root_folders(std::span<const std::string> args,
                                          std::optional<std::string_view> env_roots) {
  constexpr std::string_view prefix = "--root=";
  std::vector<std::string> roots;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--root") {
      // A --root with no value after it is ignored. When there is a value, it is consumed so it
      // isn't read as another option.
      if (i + 1 < args.size()) roots.push_back(args[++i]);
    } else if (args[i].starts_with(prefix)) {
      roots.push_back(args[i].substr(prefix.size()));
    }
  }
  if (env_roots) {
    for (std::string& entry : split_path_list(*env_roots)) {
      // Empty pieces from the list are skipped, unlike an empty --root= value.
      if (!entry.empty()) roots.push_back(std::move(entry));
    }
  }
  return roots;
}

std::string mcp_editor_url(std::string_view editor_url) {
  constexpr std::string_view from = "shell=ornel-desktop";
  constexpr std::string_view to = "shell=ornel-mcp";
  std::string out;
  std::size_t pos = 0;
  // Replaces every occurrence: "?shell=ornel-desktop&x=1" becomes "?shell=ornel-mcp&x=1", and text
  // without it comes back unchanged.
  for (;;) {
    const auto found = editor_url.find(from, pos);
    if (found == std::string_view::npos) break;
    out.append(editor_url.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(editor_url.substr(pos));
  return out;
}

bool started_by_startup_task(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kStartupTaskMarker) return true;
  }
  return false;
}

int run_program(const std::vector<std::string>& args, host::Backend& backend,
                const StartupWiring& wiring, const ContextBuilder& build_context) {
  std::optional<AppContext> context;
  std::string error;
  // Both a returned error and a thrown std::exception end up in `error`, which is logged when no
  // context results.
  const bool started = platform::run_on_thread_and_join(
      [&] {
        try {
          auto built = build_context();
          if (built) {
            context = std::move(*built);
          } else {
            error = built.error();
          }
        } catch (const std::exception& e) {
          error = e.what();
        }
      },
      kContextStack);
  if (!started) {
    fatal("unable to create thread with 8MiB stack");
    return kContextExitCode;
  }
  if (!context) {
    log_fmt("il contesto generato dell'applicazione non si e' potuto creare: {}", error);
    return kContextExitCode;
  }
  if (choose_mode(args) == RunMode::Mcp) return run_mcp(args, backend, wiring, *context);
  return run_desktop(args, backend, wiring, *context);
}

}  // namespace ornel

/*
 * Drives the host's App through FakeHost, which runs queued main-thread work only when the test
 * pumps it with run_pending or run_until. The tests follow one invocation from the access check,
 * through the registered plugins and the invoke handler, to the responder's reply. They then cover
 * moving work to the main thread, building and closing windows, exit requests and start-up
 * failures. The test thread acts as the main thread, so work posted from worker threads waits for
 * a pump.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "host/app.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "support/fake_host.h"

namespace ornel::host {
namespace {

using testing::FakeDialog;
using testing::FakeHost;

// Builds an access check that lets only the given window label through. Any other label gets the
// refusal text for the command; nullopt means allowed.
AccessCheck only_label(std::string allowed) {
  return [allowed](std::string_view command, std::string_view label,
                   std::string_view) -> std::optional<std::string> {
    if (label == allowed) return std::nullopt;
    return command_not_allowed_text(command);
  };
}

// Managed state handed to the builder; host.state<Counter>() finds it again by type.
struct Counter {
  int calls = 0;
};

// Registers the dialog, shell and fs plugins plus a handler that answers only "echo", reflecting
// the caller's label, page address and JSON body. Returning false for any other command leaves it
// unhandled, which the host reports as not found.
AppBuilder echo_builder(std::shared_ptr<Counter> counter) {
  AppBuilder builder;
  builder.manage(counter).dialog_plugin().shell_plugin().fs_plugin().invoke_handler(
      [](App&, InvokeRequest& request) {
        if (request.call.command != "echo") return false;
        request.responder.resolve(Json{{"label", request.call.label},
                                       {"url", request.call.url},
                                       {"body", std::get<Json>(request.call.body)}});
        return true;
      });
  return builder;
}

TEST(HostDispatch, AccessCheckRunsFirstWithLabelAndAddress) {
  auto counter = std::make_shared<Counter>();
  std::vector<std::string> seen;
  AppBuilder builder;
  builder.manage(counter)
      .access_check([&seen](std::string_view command, std::string_view label,
                            std::string_view url) -> std::optional<std::string> {
        seen.push_back(std::string(command) + "|" + std::string(label) + "|" + std::string(url));
        if (url.starts_with("https://evil.example")) return command_not_allowed_text(command);
        return std::nullopt;
      })
      .invoke_handler([](App&, InvokeRequest& request) {
        request.responder.resolve(Json("ran"));
        return true;
      });
  FakeHost host(std::move(builder));
  auto* counter_state = host.state<Counter>();
  ASSERT_NE(counter_state, nullptr);

  auto refused =
      host.invoke("editor-0", "set_window_title", Json::object(), {}, "https://evil.example/x");
  EXPECT_EQ(refused,
            IpcResult(std::unexpected(std::string("Command set_window_title not allowed by ACL"))));
  auto allowed =
      host.invoke("editor-0", "set_window_title", Json::object(), {}, "ornel://localhost/avvio");
  EXPECT_EQ(allowed, IpcResult(IpcReply(Json("ran"))));
  // One entry per call, in order, shows the check ran once for each call, whether refused or
  // allowed.
  EXPECT_EQ(seen, (std::vector<std::string>{"set_window_title|editor-0|https://evil.example/x",
                                            "set_window_title|editor-0|ornel://localhost/avvio"}));
}

TEST(HostDispatch, RefusedCallNeverEntersTheHandlerAndPluginsAreCheckedToo) {
  auto counter = std::make_shared<Counter>();
  AppBuilder builder = echo_builder(counter);
  builder.access_check(only_label("editor-0"));
  int entered = 0;
  // A second handler counts entries; since every call below is refused, the count must stay at
  // zero.
  builder.invoke_handler([&entered](App&, InvokeRequest&) {
    ++entered;
    return false;
  });
  FakeHost host(std::move(builder));
  // Plugin commands are checked too, even plugin:window, which is not registered. The refusal
  // comes before any lookup, so the text is "not allowed" rather than "not found".
  for (std::string command : {"echo", "plugin:dialog|open", "plugin:window|close"}) {
    auto result = host.invoke("preferences", command);
    ASSERT_FALSE(result.has_value()) << command;
    EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
  }
  EXPECT_EQ(entered, 0);
  // No dialog was queued, so the refused dialog command left no trace.
  EXPECT_TRUE(host.dialogs().empty());
}

TEST(HostDispatch, UnknownNamesAreAnsweredNotFoundAsSent) {
  FakeHost host(echo_builder(std::make_shared<Counter>()));
  // Names match exactly, so a change of case, a trailing space, the empty name and an unknown
  // plugin all fail, and the error repeats the name as sent.
  for (std::string name : {"Echo", "echo ", "", "plugin:nothing|here"}) {
    auto result = host.invoke("editor-0", name);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Command " + name + " not found");
  }
  AppBuilder bare;
  FakeHost no_handler(std::move(bare));
  // With no handler registered at all, the answer is the same not-found text.
  EXPECT_EQ(no_handler.invoke("editor-0", "echo").error(), "Command echo not found");
}

TEST(HostDispatch, ReplyFromAnotherThreadAndDroppedResponder) {
  AppBuilder builder;
  builder.invoke_handler([](App&, InvokeRequest& request) {
    if (request.call.command == "later") {
      // The responder is moved out to a detached thread; invoke returns only once its reply
      // arrives, so the bytes come back as the result.
      std::thread([r = std::move(request.responder)]() mutable {
        r.resolve_bytes(Bytes{1, 2, 3});
      }).detach();
      return true;
    }
    if (request.call.command == "forgets") return true;  // responder dropped unused
    if (request.call.command == "throws") throw std::runtime_error("boom");
    return false;
  });
  FakeHost host(std::move(builder));
  EXPECT_EQ(host.invoke("w", "later"), IpcResult(IpcReply(Bytes{1, 2, 3})));
  // A responder destroyed without replying still completes the call, with an error naming the
  // command; a thrown exception's message becomes the error.
  EXPECT_EQ(host.invoke("w", "forgets").error(), "command forgets ended without a reply");
  EXPECT_EQ(host.invoke("w", "throws").error(), "boom");
}

TEST(HostPlugins, DialogOpenAndSaveAnswerWithPathsOrNull) {
  // The dialog plugin reads its settings from an "options" object: filters, default path and
  // whether several files may be picked.
  Json options = {{"options",
                   {{"multiple", false},
                    {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}},
                    {"defaultPath", "document.pdf"}}}};
  IpcResult opened;
  FakeHost host2(echo_builder(std::make_shared<Counter>()));
  Responder responder("plugin:dialog|open", [&](IpcResult r) { opened = std::move(r); });
  Invocation call{"editor-0", "ornel://localhost/avvio", "plugin:dialog|open", options, {}};
  // dispatch only queues the dialog. run_pending shows it on the main thread, and answer_path then
  // completes the responder.
  host2.dispatch(std::move(call), std::move(responder));
  host2.run_pending();
  ASSERT_EQ(host2.dialogs().size(), 1u);
  const FakeDialog& shown = host2.dialogs().front();
  EXPECT_EQ(shown.kind, FakeDialog::Kind::OpenFiles);
  EXPECT_EQ(shown.file.filters, (std::vector<FileFilter>{{"PDF", {"pdf"}}}));
  // The dialog is parented, by label, to the window that made the call.
  EXPECT_EQ(shown.file.parent, std::optional<std::string>("editor-0"));
  host2.answer_path(std::filesystem::path("/tmp/a.pdf"));
  // A chosen file comes back as its path string.
  EXPECT_EQ(opened, IpcResult(IpcReply(Json("/tmp/a.pdf"))));

  Invocation save{"editor-0", "", "plugin:dialog|save", Json{{"options", Json::object()}}, {}};
  host2.dispatch(std::move(save),
                 Responder("plugin:dialog|save", [&](IpcResult r) { opened = std::move(r); }));
  host2.run_pending();
  ASSERT_EQ(host2.dialogs().front().kind, FakeDialog::Kind::SavePath);
  // Cancelling the save dialog answers JSON null, not an error; opened is reused for this second
  // call.
  host2.answer_path(std::nullopt);
  EXPECT_EQ(opened, IpcResult(IpcReply(Json(nullptr))));
}

TEST(HostPlugins, ShellOpenTakesWebLinksOnlyAndWindowCloseOnlyItsOwn) {
  FakeHost host(echo_builder(std::make_shared<Counter>()));
  ASSERT_TRUE(host.create_window({.label = "editor-0", .url = "ornel://localhost/avvio"}));
  ASSERT_TRUE(host.create_window({.label = "about", .url = "ornel://localhost/informazioni"}));
  // Only web links reach the opener. A local path, a file URL and a script URL are refused and
  // never recorded.
  EXPECT_TRUE(
      host.invoke("editor-0", "plugin:shell|open", Json{{"path", "https://example.com/a"}}));
  for (std::string bad : {"/usr/bin/xterm", "file:///etc/passwd", "javascript:alert(1)"}) {
    EXPECT_FALSE(host.invoke("editor-0", "plugin:shell|open", Json{{"path", bad}})) << bad;
  }
  EXPECT_EQ(host.opened(), (std::vector<std::string>{"https://example.com/a"}));
  // An fs read outside the allowed places is refused, with the path in the text.
  EXPECT_EQ(host.invoke("editor-0", "plugin:fs|read_file", Json{{"path", "/etc/passwd"}}).error(),
            "forbidden path: /etc/passwd");

  // close acts on the calling window: although the argument names editor-0, "about" goes and
  // editor-0 stays.
  EXPECT_TRUE(host.invoke("about", "plugin:window|close", Json{{"label", "editor-0"}}));
  EXPECT_EQ(host.window("about"), nullptr);
  EXPECT_NE(host.window("editor-0"), nullptr);
}

TEST(HostPlugins, PluginsNotRegisteredAreUnknown) {
  AppBuilder builder;  // MCP mode registers no plugin
  FakeHost host(std::move(builder));
  EXPECT_EQ(host.invoke("mcp-editor", "plugin:dialog|open").error(),
            "Command plugin:dialog|open not found");
}

TEST(HostMainThread, CallOnMainRunsThereOrReportsTheLimit) {
  FakeHost host{AppBuilder{}};
  std::atomic<bool> done{false};
  std::expected<int, std::string> answer;
  // call_on_main blocks the worker until the main thread runs the work. run_until pumps the queue
  // here until the worker is done, and the returned 7 shows the work ran on the main thread.
  std::thread worker([&] {
    answer = host.call_on_main([&] { return host.on_main_thread() ? 7 : -1; });
    done = true;
  });
  host.run_until([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(answer, 7);

  std::expected<void, std::string> late;
  // With a 20 ms limit and no one pumping, the call gives up with an error instead of blocking
  // forever.
  std::thread slow([&] { late = host.call_on_main([] {}, std::chrono::milliseconds(20)); });
  slow.join();  // nobody runs the main thread
  EXPECT_EQ(late.error(), "main thread did not answer in time");
  host.run_pending();                                 // the late work still runs harmlessly
  EXPECT_EQ(host.call_on_main([] { return 3; }), 3);  // on the main thread: at once
}

TEST(HostMainThread, RunOnMainRunsAtOnceThereAndQueuesFromElsewhere) {
  FakeHost host{AppBuilder{}};
  int runs = 0;
  // On the main thread, run_on_main runs the job inline and reports success.
  EXPECT_TRUE(host.run_on_main([&] { ++runs; }));
  EXPECT_EQ(runs, 1);  // on the main thread: at once, nothing queued

  bool posted = false;
  bool ran_on_main = false;
  std::thread worker([&] {
    // From a worker, the job is queued and true means it was accepted; it runs only at the next
    // pump.
    posted = host.run_on_main([&] {
      ran_on_main = host.on_main_thread();
      ++runs;
    });
  });
  worker.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(runs, 1);  // queued, not run on the worker
  host.run_pending();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(ran_on_main);

  // After exit, posting is refused and returns false, and nothing runs even when pumped.
  host.exit(0);
  std::thread late([&] { posted = host.run_on_main([&] { ++runs; }); });
  late.join();
  host.run_pending();
  EXPECT_FALSE(posted);  // the loop ended: dropped unrun
  EXPECT_EQ(runs, 2);
}

TEST(HostMainThread, TheFakeHostRefusesWindowOperationsFromOtherThreads) {
  FakeHost host{AppBuilder{}};
  auto made = host.create_window(WindowOptions{.label = "editor-0", .url = "ornel://localhost/"});
  ASSERT_TRUE(made);
  Window& window = **made;
  // A refused call returns an error equal to kNotMainThread.
  auto refused = [](const auto& result) { return !result && result.error() == kNotMainThread; };
  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  const Case cases[] = {
      {"show", [&] { return refused(window.show()); }},
      {"eval_script", [&] { return refused(window.eval_script("x();")); }},
      {"set_menu", [&] { return refused(window.set_menu(std::nullopt)); }},
      {"outer_position", [&] { return refused(window.outer_position()); }},
      {"is_visible", [&] { return !window.is_visible(); }},
      {"create_window", [&] { return !host.create_window(WindowOptions{.label = "other"}); }},
  };
  for (const Case& c : cases) {
    bool was_refused = false;
    // Besides refusing, the fake records a nonfatal test failure mentioning "off the main thread"
    // on the worker. This macro expects that failure from any thread and absorbs it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
          std::thread worker([&] { was_refused = c.refused(); });
          worker.join();
        },
        "off the main thread");
    EXPECT_TRUE(was_refused) << c.name;
  }
  auto* fake = host.fake_window("editor-0");
  ASSERT_NE(fake, nullptr);
  // The refused eval_script left no script behind.
  EXPECT_TRUE(fake->scripts().empty());
  EXPECT_TRUE(window.show());  // on the main thread
  EXPECT_TRUE(window.is_visible());
  EXPECT_EQ(host.created_labels(), std::vector<std::string>{"editor-0"});
}

TEST(HostWindows, BuilderDefaultsScriptsAndEvents) {
  FakeHost host{AppBuilder{}};
  // webview_window_builder centres the window by default, and init scripts are kept in the order
  // they were added.
  auto builder = webview_window_builder(host, "pdf-preview", "ornel://localhost/x");
  builder.title("Anteprima").inner_size(900, 1100);
  add_init_script(builder, "window.a = 1;");
  add_init_script(builder, "window.b = 2;");
  int closes = 0;
  // Only the first close request is prevented, so the window survives one user close and goes on
  // the second.
  builder.on_event([&](Window&, WindowEvent& e) {
    if (auto* close = std::get_if<CloseRequestedEvent>(&e)) {
      ++closes;
      close->prevent = closes == 1;
    }
  });
  auto built = builder.build();
  ASSERT_TRUE(built);
  auto* w = host.fake_window("pdf-preview");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->options().init_scripts,
            (std::vector<std::string>{"window.a = 1;", "window.b = 2;"}));
  EXPECT_EQ(w->options().inner_size, (LogicalSize{900, 1100}));
  EXPECT_TRUE(w->options().centered);
  EXPECT_EQ(w->title(), "Anteprima");
  ASSERT_TRUE(eval_script(**built, "x();"));
  EXPECT_EQ(w->scripts(), std::vector<std::string>{"x();"});
  // A label already in use makes build fail.
  EXPECT_FALSE(webview_window_builder(host, "pdf-preview", "x").build());  // label taken

  EXPECT_FALSE(w->user_close());  // first close prevented
  EXPECT_TRUE(w->user_close());
  EXPECT_EQ(host.window("pdf-preview"), nullptr);
  // The handle outlives its window, but scripts sent to a closed window fail.
  EXPECT_FALSE((*built)->eval_script("y();"));
  EXPECT_EQ(closes, 2);
}

TEST(HostRunEvents, LastWindowClosingAsksToExitWithoutCode) {
  FakeHost host{AppBuilder{}};
  std::vector<std::optional<int>> requests;
  bool keep = true;
  // The handler records each exit request's code. While keep is true, it prevents the codeless
  // request that closing the last window sends.
  ASSERT_TRUE(host.start([&](App&, RunEvent& event) {
    if (auto* req = std::get_if<ExitRequestedEvent>(&event)) {
      requests.push_back(req->code);
      if (keep && !req->code) req->prevent_exit();
    }
  }));
  ASSERT_TRUE(host.create_window({.label = "editor-0"}));
  host.fake_window("editor-0")->user_close();
  EXPECT_FALSE(host.exited());
  keep = false;
  // An explicit exit carries its code, and keep is already false, so nothing prevents it.
  host.exit(3);
  EXPECT_EQ(host.exit_code(), 3);
  EXPECT_EQ(requests, (std::vector<std::optional<int>>{std::nullopt, 3}));
}

TEST(HostBackend, SetupFailureAndBuildFailure) {
  AppBuilder builder;
  // start reports a failing setup with a fixed prefix before the setup's own text.
  builder.setup([](App&) -> std::expected<void, std::string> { return std::unexpected("no"); });
  FakeHost host(std::move(builder));
  EXPECT_EQ(host.start().error(), "Failed to setup app: no");

  testing::FakeBackend backend;
  backend.build_failure = "display missing";
  AppBuilder other;
  // A backend build failure is passed through unchanged.
  EXPECT_EQ(other.build(backend).error(), "display missing");
}

TEST(HostText, MnemonicsAndLocalAddresses) {
  // '&' marks a mnemonic and becomes '_', "&&" is a literal '&', and a literal '_' is doubled.
  // Traced on "&&&x": the first pair gives '&', then the third '&' marks x as the mnemonic, giving
  // "&_x".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"&File", "_File"}, {"Save &As...", "Save _As..."},
      {"R&&D", "R&D"},    {"snake_case", "snake__case"},
      {"&&&x", "&_x"},    {"plain", "plain"}};
  for (auto [in, out] : cases) EXPECT_EQ(gtk_mnemonic_label(in), out) << in;
  // Local pages live under the ornel scheme on localhost, with an optional query; the scheme check
  // ignores case.
  EXPECT_EQ(local_page_url("avvio"), "ornel://localhost/avvio");
  EXPECT_EQ(local_page_url("preferenze", "tab=mcp"), "ornel://localhost/preferenze?tab=mcp");
  EXPECT_TRUE(is_local_page_url("ornel://localhost/avvio"));
  EXPECT_TRUE(is_local_page_url("ORNEL://localhost/avvio"));
  EXPECT_FALSE(is_local_page_url("https://ornel.example/"));
}

}  // namespace
}  // namespace ornel::host

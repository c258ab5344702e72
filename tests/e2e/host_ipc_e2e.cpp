// The host over real WebKitGTK under Xvfb: pages call commands through the injected IPC
// object (JSON and 80 MiB of bytes both ways), the access check refuses wrong labels and
// origins before any handler, run events hold an exit back, an exit code reaches the
// process, and a second start hands its arguments to the first.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/args.h"
#include "commands/command_table.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/gtk_backend.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using host::App;
using host::AppBuilder;
using host::Bytes;
using host::Invocation;
using host::IpcResult;
using namespace std::chrono_literals;

// 80 × 1024 × 1024 = 83,886,080 bytes, the same size the page script writes as 80 * 1024 * 1024.
constexpr std::size_t k80MiB = 80u * 1024u * 1024u;

// 32-bit FNV-1a: each byte is xored in and then multiplied, wrapping modulo 2^32. The page's fnv1a
// uses Math.imul and >>> 0 to get the same wrap, so both sides agree on a hash.
std::uint32_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// The same bytes the page makes: a 32-bit xorshift stream, low byte of each step.
Bytes pattern(std::size_t size, std::uint32_t seed) {
  // Unsigned 32-bit shifts drop the high bits, which the page matches with >>>= 0. A seed of 0
  // would stay 0 and give only zero bytes; the tests use seeds 7, 99 and 3.
  Bytes out(size);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<std::uint8_t>(x & 0xff);
  }
  return out;
}

// Prepended to every test page. settle turns an invoke's promise into {ok, value} or {ok: false,
// error: String(e)}, so a rejected call is recorded in the report instead of stopping the async
// function.
constexpr std::string_view kPageHelpers = R"JS(
function fnv1a(bytes) {
  var h = 2166136261 >>> 0;
  for (var i = 0; i < bytes.length; i++) { h ^= bytes[i]; h = Math.imul(h, 16777619) >>> 0; }
  return h >>> 0;
}
function pattern(size, seed) {
  var out = new Uint8Array(size); var x = seed >>> 0;
  for (var i = 0; i < size; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; out[i] = x & 255; }
  return out;
}
function settle(p) {
  return p.then(function (v) { return { ok: true, value: v }; }, function (e) { return { ok: false, error: String(e) }; });
}
)JS";

// The script is inlined in a single script element, so a script that contains "</script>" would
// end it early. The scripts below write it as "</" + "script>" for that reason.
std::string page(std::string_view script) {
  return "<!DOCTYPE html><html><body><script>" + std::string(kPageHelpers) + std::string(script) +
         "</script></body></html>";
}

// Runs an app over the GTK backend with a watchdog; the exit code.
// The pages' byte path: through the program's web-process extension (built beside the
// program), or over the IPC scheme where the extension is not found.
enum class BytePath { Extension, Scheme };

#ifdef ORNEL_TEST_WEB_EXTENSION_BUILT
// Tests that need the extension check this and skip with GTEST_SKIP when it is false.
constexpr bool kExtensionBuilt = true;
#else
// Sanitizer builds leave the extension out: its tests have nothing to load.
constexpr bool kExtensionBuilt = false;
#endif

host::gtk::GtkBackendOptions backend_options(BytePath path) {
  host::gtk::GtkBackendOptions options;
  // For the Scheme path the extensions folder does not exist, so no extension loads and bytes
  // travel over the IPC scheme. In that case the page sees no window.__ornelWebExt.
  options.web_extensions_dir =
      path == BytePath::Extension ? ORNEL_TEST_WEB_EXTENSIONS_DIR : "/nonexistent/web-extensions";
  return options;
}

// Builds the app and runs its main loop on the calling thread. A watchdog calls app.exit(99) once
// the limit passes. The result is the run's exit code, or -1 if the build failed.
int run_app(AppBuilder& builder, host::RunEventHandler on_run_event = {},
            std::chrono::seconds limit = 90s, BytePath path = BytePath::Extension) {
  auto backend = host::gtk::make_gtk_backend(backend_options(path));
  auto built = builder.build(*backend);
  if (!built) {
    ADD_FAILURE() << built.error();
    return -1;
  }
  App& app = (*built)->app();
  std::atomic<bool> finished{false};
  // Checks every 50 ms against a steady clock, so a stuck loop ends at most about 50 ms after the
  // limit.
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    if (!finished) {
      ADD_FAILURE() << "the app did not finish in time";
      app.exit(99);
    }
  });
  const int code = (*built)->run(std::move(on_run_event));
  // Set only after run returns, which stops the watchdog. It is joined before returning because it
  // holds app and finished by reference.
  finished = true;
  watchdog.join();
  return code;
}

// Serves pages of the `ornel` scheme from a table.
host::SchemeHandler pages_from(std::map<std::string, std::string> table) {
  // The table is moved into the handler and looked up by the exact request path, such as "/test".
  // Any other path gets 404 with the body "missing"; a found page keeps SchemeResponse's default
  // status.
  return [table = std::move(table)](App&, const host::SchemeRequest& request) {
    host::SchemeResponse response;
    const auto it = table.find(request.path);
    if (it == table.end()) {
      response.status = 404;
      response.body = "missing";
    } else {
      response.body = it->second;
    }
    return response;
  };
}

TEST(HostIpc, JsonRoundTripAndInvalidArgumentText) {
  auto table = std::make_shared<commands::CommandTable>();
  (void)table->add_sync("echo", [](App&, const Invocation& call) -> IpcResult {
    return host::IpcReply(
        Json{{"got", std::get<Json>(call.body)}, {"label", call.label}, {"url", call.url}});
  });
  (void)table->add_sync("set_window_title", [](App& app, const Invocation& call) -> IpcResult {
    // The error text from Args::text becomes the rejection message itself; the test compares it
    // word for word for a missing title and for a null title.
    auto title = commands::Args(call).text("title");
    if (!title) return std::unexpected(title.error());
    // Looks up the window that made the call; an error here also rejects the invoke.
    auto window = commands::calling_window(app, call);
    if (!window) return std::unexpected(window.error());
    (void)(*window)->set_title(*title);
    return host::IpcReply(Json(nullptr));
  });
  Json report;
  (void)table->add_sync("report", [&report](App& app, const Invocation& call) -> IpcResult {
    // Stores the page's results and ends the run with exit code 0. The expectations are checked
    // only after run_app returns.
    report = std::get<Json>(call.body);
    app.exit(0);
    return host::IpcReply(Json(nullptr));
  });
  // __earlyIpc comes from the init script. "Echo" differs from "echo" only in case, which shows
  // that command lookup is case-sensitive.
  const std::string script = R"JS(
    (async function () {
      var ipc = window.__ORNEL_IPC__;
      var out = {};
      out.early = window.__earlyIpc;
      out.echo = await settle(ipc.invoke("echo", { text: "ciao", n: 3, list: [1, null] }));
      out.noArgs = await settle(ipc.invoke("set_window_title"));
      out.nullTitle = await settle(ipc.invoke("set_window_title", { title: null }));
      out.title = await settle(ipc.invoke("set_window_title", { title: "Titolo" }));
      out.unknown = await settle(ipc.invoke("Echo", {}));
      out.frozen = Object.isFrozen(ipc);
      await ipc.invoke("report", out);
    })();
  )JS";
  AppBuilder builder;
  builder.invoke_handler(commands::make_invoke_handler(table))
      .uri_scheme("ornel", pages_from({{"/test", page(script)}}))
      .setup([](App& app) -> std::expected<void, std::string> {
        // The init script records whether the IPC object already exists when scripts start, before
        // any of the page's own code runs.
        auto made = host::webview_window_builder(app, "editor-0", host::local_page_url("test"))
                        .init_script("window.__earlyIpc = typeof window.__ORNEL_IPC__;")
                        .build();
        if (!made) return std::unexpected(made.error());
        return {};
      });
  // 0 means the page reached report. A page that never reports ends in the watchdog's 99.
  ASSERT_EQ(run_app(builder), 0);
  EXPECT_EQ(report["early"], "object");  // the IPC object exists before the window's scripts
  EXPECT_EQ(report["echo"], (Json{{"ok", true},
                                  {"value",
                                   {{"got", {{"text", "ciao"}, {"n", 3}, {"list", {1, nullptr}}}},
                                    {"label", "editor-0"},
                                    {"url", "ornel://localhost/test"}}}}));
  EXPECT_EQ(report["noArgs"]["error"],
            "invalid args `title` for command `set_window_title`: command set_window_title "
            "missing required key title");
  EXPECT_EQ(report["nullTitle"]["error"],
            "invalid args `title` for command `set_window_title`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(report["title"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(report["unknown"]["error"], "Command Echo not found");
  EXPECT_EQ(report["frozen"], true);
}

// The web context outlives an application: a second application in the same process serves
// the schemes itself, with its own pages and commands (the first one's are gone with it).
TEST(HostIpc, ALaterApplicationServesTheSchemesItself) {
  // Two applications are built and run one after the other in the same process, each with its own
  // table and page path. report records the name of the handler that answered, so the later app
  // must serve its own page and command.
  for (const std::string name : {"first", "second"}) {
    auto table = std::make_shared<commands::CommandTable>();
    Json report;
    (void)table->add_sync("report", [&report, name](App& app, const Invocation& call) -> IpcResult {
      report = std::get<Json>(call.body);
      report["served by"] = name;
      app.exit(0);
      return host::IpcReply(Json(nullptr));
    });
    const std::string script =
        "window.__ORNEL_IPC__.invoke('report', { page: '" + name + "' });";
    AppBuilder builder;
    builder.invoke_handler(commands::make_invoke_handler(table))
        .uri_scheme("ornel", pages_from({{"/" + name, page(script)}}))
        .setup([name](App& app) -> std::expected<void, std::string> {
          auto made = host::webview_window_builder(app, "editor-0", host::local_page_url(name)).build();
          if (!made) return std::unexpected(made.error());
          return {};
        });
    ASSERT_EQ(run_app(builder, {}, 60s), 0) << name;
    EXPECT_EQ(report, (Json{{"page", name}, {"served by", name}}));
  }
}

class HostIpcBytes : public ::testing::TestWithParam<BytePath> {};

TEST_P(HostIpcBytes, EightyMebibytesBothWaysIntact) {
  // Only the Extension instance needs the built extension; the Scheme instance always runs.
  if (GetParam() == BytePath::Extension && !kExtensionBuilt) GTEST_SKIP() << "no web extension in this build";
  auto table = std::make_shared<commands::CommandTable>();
  (void)table->add_sync("upload", [](App&, const Invocation& call) -> IpcResult {
    // A JSON body is refused, so only a byte upload reaches the hash.
    const auto* bytes = std::get_if<Bytes>(&call.body);
    if (bytes == nullptr) return std::unexpected(std::string("il file va inviato come Uint8Array"));
    // The page sends "X-Ornel-Call" for one call and "x-ornel-call" for another. The expected
    // replies require this lookup to find both.
    auto id = call.header("x-ornel-call");
    if (!id) return std::unexpected(std::string("x-ornel-call mancante"));
    return host::IpcReply(Json{
        {"size", bytes->size()}, {"hash", fnv1a(bytes->data(), bytes->size())}, {"call", *id}});
  });
  (void)table->add_async("download", [](App&, Invocation call) -> Task<IpcResult> {
    // An async command: it reads a u64 size and answers with that many pattern bytes from seed 99,
    // which the test hashes the same way.
    auto size = commands::Args(call).u64("size");
    if (!size) co_return std::unexpected(size.error());
    co_return host::IpcReply(pattern(*size, 99));
  });
  Json report;
  (void)table->add_sync("report", [&report](App& app, const Invocation& call) -> IpcResult {
    report = std::get<Json>(call.body);
    app.exit(0);
    return host::IpcReply(Json(nullptr));
  });
  // Uploads 80 MiB from seed 7 with a call header, a small ArrayBuffer without one, and a
  // three-byte subarray view, then downloads 80 MiB.
  const std::string script = R"JS(
    (async function () {
      var ipc = window.__ORNEL_IPC__;
      var out = {};
      var up = pattern(80 * 1024 * 1024, 7);
      out.sentHash = fnv1a(up);
      out.up = await settle(ipc.invoke("upload", up, { headers: { "X-Ornel-Call": "42" } }));
      out.upNoHeader = await settle(ipc.invoke("upload", new Uint8Array([1, 2, 3]).buffer));
      // A view into a larger buffer carries only its own bytes.
      var whole = new Uint8Array([9, 1, 2, 3, 9]);
      out.upView = await settle(ipc.invoke("upload", whole.subarray(1, 4), { headers: { "x-ornel-call": "7" } }));
      out.extension = typeof window.__ornelWebExt;
      var down = await settle(ipc.invoke("download", { size: 80 * 1024 * 1024 }));
      out.downOk = down.ok;
      out.downType = down.ok ? Object.prototype.toString.call(down.value) : down.error;
      out.downSize = down.ok ? down.value.length : -1;
      out.downHash = down.ok ? fnv1a(down.value) : -1;
      await ipc.invoke("report", out);
    })();
  )JS";
  AppBuilder builder;
  builder.invoke_handler(commands::make_invoke_handler(table))
      .uri_scheme("ornel", pages_from({{"/bytes", page(script)}}))
      .setup([](App& app) -> std::expected<void, std::string> {
        auto made =
            host::webview_window_builder(app, "editor-0", host::local_page_url("bytes")).build();
        if (!made) return std::unexpected(made.error());
        return {};
      });
  ASSERT_EQ(run_app(builder, {}, 90s, GetParam()), 0);
  // The page sees window.__ornelWebExt only when bytes go through the extension.
  EXPECT_EQ(report["extension"], GetParam() == BytePath::Extension ? "object" : "undefined");
  // The bytes of subarray(1, 4) of [9, 1, 2, 3, 9]. A transport that sent the whole underlying
  // buffer would report size 5 and a different hash.
  const std::uint8_t view[] = {1, 2, 3};
  EXPECT_EQ(report["upView"],
            (Json{{"ok", true}, {"value", {{"size", 3}, {"hash", fnv1a(view, 3)}, {"call", "7"}}}}));
  const Bytes expected_up = pattern(k80MiB, 7);
  const Bytes expected_down = pattern(k80MiB, 99);
  // Checks that the page's generator and hash match the C++ ones, so a mismatch in "up" points at
  // the transfer itself.
  EXPECT_EQ(report["sentHash"], fnv1a(expected_up.data(), expected_up.size()));
  EXPECT_EQ(report["up"], (Json{{"ok", true},
                                {"value",
                                 {{"size", k80MiB},
                                  {"hash", fnv1a(expected_up.data(), expected_up.size())},
                                  {"call", "42"}}}}));
  // The call without the header rejects with the handler's own text.
  EXPECT_EQ(report["upNoHeader"], (Json{{"ok", false}, {"error", "x-ornel-call mancante"}}));
  EXPECT_EQ(report["downOk"], true) << report.dump();
  // The download reaches the page as a Uint8Array, not as a JSON array of numbers.
  EXPECT_EQ(report["downType"], "[object Uint8Array]");
  EXPECT_EQ(report["downSize"], k80MiB);
  EXPECT_EQ(report["downHash"], fnv1a(expected_down.data(), expected_down.size()));
}

std::string byte_path_name(const ::testing::TestParamInfo<BytePath>& param) {
  // These become the instance name suffixes, for example
  // BothPaths/HostIpcBytes.EightyMebibytesBothWaysIntact/Extension.
  return param.param == BytePath::Extension ? "Extension" : "Scheme";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HostIpcBytes,
                         ::testing::Values(BytePath::Extension, BytePath::Scheme), byte_path_name);

// The extension carries only bytes that the program authorised: bytes handed over with a
// wrong token are dropped, an id is taken once, a reply is taken only with the page's token,
// and frames other than the main one neither get its object nor may call it.
TEST(HostIpc, WebExtensionRefusesWrongTokensReplaysAndSubframes) {
  if (!kExtensionBuilt) GTEST_SKIP() << "no web extension in this build";
  auto table = std::make_shared<commands::CommandTable>();
  // Counts how often upload is entered. Only the put made with the right token may get there,
  // hence the final expectation of 1.
  std::atomic<int> uploads{0};
  (void)table->add_sync("upload", [&uploads](App&, const Invocation& call) -> IpcResult {
    ++uploads;
    const auto* bytes = std::get_if<Bytes>(&call.body);
    if (bytes == nullptr) return std::unexpected(std::string("il file va inviato come Uint8Array"));
    return host::IpcReply(Json{{"size", bytes->size()}});
  });
  (void)table->add_sync("download", [](App&, const Invocation&) -> IpcResult {
    // Five bytes from seed 3, which the page takes back through the extension.
    return host::IpcReply(pattern(5, 3));
  });
  (void)table->add_sync("text", [](App&, const Invocation& call) -> IpcResult {
    // Reports the byte size, the first three bytes and the last two bytes, so any cut or
    // re-encoding of a long text shows in the reply.
    const Json& args = std::get<Json>(call.body);
    const std::string text = args.value("text", "");
    return host::IpcReply(Json{{"size", text.size()},
                               {"head", text.substr(0, 3)},
                               {"tail", text.size() >= 2 ? text.substr(text.size() - 2) : ""},
                               {"small", args.value("small", "")}});
  });
  Json report;
  (void)table->add_sync("report", [&report](App& app, const Invocation& call) -> IpcResult {
    report = std::get<Json>(call.body);
    app.exit(0);
    return host::IpcReply(Json(nullptr));
  });
  // Uses the raw message handler, so puts, replies and takes can be tried one by one. Each put and
  // take is made once with a token other than the page's and once with TOKEN, and the same id is
  // then used a second time.
  const std::string script = R"JS(
    function text(p) { return p.then(function (v) { return String(v); }, function (e) { return "threw " + String(e && e.message || e); }); }
    function attempt(f) { try { return "gave " + String(f()); } catch (e) { return "threw " + String(e && e.message || e); } }
    (async function () {
      var ext = window.__ornelWebExt;
      var h = window.webkit.messageHandlers.ornelIpc;
      var call = function (m) { return text(h.postMessage(JSON.stringify(m))); };
      var out = { type: typeof ext, keys: Object.keys(window).indexOf("__ornelWebExt") };
      out.replaced = attempt(function () { window.__ornelWebExt = null; return typeof window.__ornelWebExt; });
      var wrong = ext.put("0123456789abcdef0123456789abcdef", new Uint8Array([1, 2, 3]));
      out.wrongPut = await call({ token: TOKEN, cmd: "upload", args: {}, body: wrong });
      var good = ext.put(TOKEN, new Uint8Array([1, 2, 3]));
      out.goodPut = await call({ token: TOKEN, cmd: "upload", args: {}, body: good });
      out.replay = await call({ token: TOKEN, cmd: "upload", args: {}, body: good });
      var reply = JSON.parse(await h.postMessage(JSON.stringify({ token: TOKEN, cmd: "download", args: {}, ext: true })));
      out.replyKind = typeof reply.extBytes;
      out.wrongTake = attempt(function () { return ext.take("0123456789abcdef0123456789abcdef", reply.extBytes); });
      out.goodTake = attempt(function () { return Array.from(ext.take(TOKEN, reply.extBytes)).join(","); });
      out.retake = attempt(function () { return ext.take(TOKEN, reply.extBytes); });
      // A long text argument (a document as Base64) reaches the command whole.
      out.text = await settle(window.__ORNEL_IPC__.invoke("text", { text: "\u00e9a" + "b".repeat(2 * 1048576) + "\u0000z", small: "s" }));
      // A frame of another origin (a sandboxed one has an opaque origin).
      var frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = "<script>var own = typeof window.__ornelWebExt, up;" +
        "try { up = typeof parent.__ornelWebExt; } catch (e) { up = 'blocked'; }" +
        "parent.postMessage({ own: own, up: up }, '*');</" + "script>";
      var seen = new Promise(function (done) { window.onmessage = function (e) { done(e.data); }; });
      document.body.appendChild(frame);
      out.frame = await seen;
      await window.__ORNEL_IPC__.invoke("report", out);
    })();
  )JS";
  AppBuilder builder;
  builder.invoke_handler(commands::make_invoke_handler(table))
      .uri_scheme("ornel", [&script](App& app, const host::SchemeRequest&) {
        // The page learns its window's token only here, as the injected object holds it.
        auto window = std::dynamic_pointer_cast<host::gtk::GtkWebWindow>(app.window("editor-0"));
        host::SchemeResponse response;
        response.body = page("var TOKEN = \"" + (window ? window->token() : std::string()) +
                             "\";" + script);
        return response;
      })
      .setup([](App& app) -> std::expected<void, std::string> {
        auto made =
            host::webview_window_builder(app, "editor-0", host::local_page_url("guard")).build();
        if (!made) return std::unexpected(made.error());
        return {};
      });
  ASSERT_EQ(run_app(builder), 0);
  EXPECT_EQ(report["type"], "object") << report.dump();
  // indexOf gives -1: the object does not appear among window's enumerable keys.
  EXPECT_EQ(report["keys"], -1);  // not enumerable
  // "gave object" means the assignment neither threw nor replaced the object.
  EXPECT_EQ(report["replaced"], "gave object");
  const std::string not_found = "{\"error\":\"IPC call refused: bytes not found\",\"ok\":false}";
  EXPECT_EQ(report["wrongPut"], not_found);
  EXPECT_EQ(report["goodPut"], "{\"ok\":true,\"value\":{\"size\":3}}");
  // The replay gets the same refusal as the wrong token: the first good call used up the id.
  EXPECT_EQ(report["replay"], not_found);
  EXPECT_EQ(report["replyKind"], "string");
  EXPECT_EQ(report["wrongTake"], "threw IPC call refused: unknown caller");
  const Bytes expected = pattern(5, 3);
  std::string joined;
  // Builds "a,b,c,..." from the five expected bytes, in the same form as Array.from(...).join(",")
  // on the page.
  for (std::uint8_t b : expected) joined += (joined.empty() ? "" : ",") + std::to_string(b);
  EXPECT_EQ(report["goodTake"], "gave " + joined);
  EXPECT_EQ(report["retake"], "threw IPC reply not found");
  EXPECT_EQ(report["text"], (Json{{"ok", true},
                                  {"value",
                                   {{"size", 2 + 1 + 2 * 1048576 + 2},
                                    {"head", "\u00e9a"},
                                    {"tail", std::string("\0z", 2)},
                                    {"small", "s"}}}}));
  // The sandboxed frame gets no object of its own and cannot read the parent's.
  EXPECT_EQ(report["frame"], (Json{{"own", "undefined"}, {"up", "blocked"}}));
  // Only the good put entered upload: the wrong token and the replay were refused before the
  // handler.
  EXPECT_EQ(uploads.load(), 1);
}

TEST(HostIpc, AccessCheckRefusesWrongLabelOriginAndFrames) {
  testing::HttpServer server;
  // The second server listens on another port, so its pages have a different origin.
  testing::HttpServer other;  // a second origin: another port
  // Counts the guarded handler's runs; only editor-0's two calls may be counted.
  std::atomic<int> entered{0};
  std::mutex mutex;
  std::map<std::string, Json> reports;
  const std::string allowed_origin = server.origin();
  auto table = std::make_shared<commands::CommandTable>();
  (void)table->add_sync("guarded", [&entered](App&, const Invocation&) -> IpcResult {
    ++entered;
    return host::IpcReply(Json("ran"));
  });
  const std::string caller = R"JS(
    (async function () {
      var ipc = window.__ORNEL_IPC__;
      var out = { label: location.search.slice(1) };
      out.json = await settle(ipc.invoke("guarded", { bad: true }));
      out.bytes = await settle(ipc.invoke("guarded", new Uint8Array([1])));
      await fetch("/report?" + out.label, { method: "POST", body: JSON.stringify(out) });
    })();
  )JS";
  // A frame of another origin inside an allowed page: no injected object, and a hand-made
  // message without the token is refused.
  const std::string framed = R"JS(
    (async function () {
      var out = { hasIpc: typeof window.__ORNEL_IPC__ };
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ornelIpc;
      out.channel = !!h;
      if (h) {
        out.forged = await settle(h.postMessage(JSON.stringify({ token: "guess", cmd: "guarded", args: {} })));
      }
      out.scheme = await settle(fetch("ornel-ipc://localhost/guarded", { method: "POST", body: new Uint8Array([1]) }).then(function (r) { return r.status; }));
      await fetch("/report?frame", { method: "POST", body: JSON.stringify(out) });
    })();
  )JS";
  // Stores each report under its query, which is the label or "frame". The mutex is needed because
  // the server threads write while other threads read. With exceptions off, a body that is not
  // valid JSON is stored as a discarded value instead of throwing.
  auto report_route = [&](const testing::HttpRequest& r) {
    std::lock_guard lock(mutex);
    reports[r.query] = Json::parse(r.body, nullptr, false);
    testing::HttpResponse response;
    response.headers["Access-Control-Allow-Origin"] = "*";
    return response;
  };
  // Both servers serve the caller page and the report route, so editor-1's page, which comes from
  // the other origin, can still report its refusals.
  for (auto* s : {&server, &other}) {
    s->route("/caller", [&](const testing::HttpRequest&) {
      testing::HttpResponse r;
      r.content_type = "text/html; charset=utf-8";
      r.body = page(caller);
      return r;
    });
    s->route("/report", report_route);
  }
  other.route("/framed", [&](const testing::HttpRequest&) {
    testing::HttpResponse r;
    r.content_type = "text/html; charset=utf-8";
    r.body = page(framed);
    return r;
  });
  server.route("/host-of-frame", [&](const testing::HttpRequest&) {
    testing::HttpResponse r;
    r.content_type = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html><iframe src=\"" + other.origin() + "/framed\"></iframe>";
    return r;
  });

  AppBuilder builder;
  builder.invoke_handler(commands::make_invoke_handler(table))
      .access_check([allowed_origin](std::string_view command, std::string_view label,
                                     std::string_view url) -> std::optional<std::string> {
        const bool label_ok = label.starts_with("editor-");
        const bool origin_ok = url.starts_with(allowed_origin + "/");
        if (label_ok && origin_ok) return std::nullopt;
        return "Command " + std::string(command) + " not allowed by ACL";
      })
      .setup([&](App& app) -> std::expected<void, std::string> {
        // editor-0 passes both checks, intruder fails the label check, editor-1 fails the origin
        // check, and editor-2 holds the frame from the other origin. This gives four reports:
        // three labels plus "frame".
        const std::pair<std::string, std::string> windows[] = {
            {"editor-0", server.origin() + "/caller?editor-0"},
            {"intruder", server.origin() + "/caller?intruder"},
            {"editor-1", other.origin() + "/caller?editor-1"},
            {"editor-2", server.origin() + "/host-of-frame"},
        };
        for (const auto& [label, url] : windows) {
          auto made = host::webview_window_builder(app, label, url).build();
          if (!made) return std::unexpected(made.error());
        }
        // Ends the loop once every page has reported.
        std::thread([&app, &mutex, &reports] {
          for (int i = 0; i < 1200; ++i) {
            {
              std::lock_guard lock(mutex);
              if (reports.size() >= 4) break;
            }
            std::this_thread::sleep_for(50ms);
          }
          std::this_thread::sleep_for(200ms);
          app.exit(0);
        }).detach();
        return {};
      });
  ASSERT_EQ(run_app(builder), 0);
  // The lock is taken again because server threads may still be writing to reports.
  std::lock_guard lock(mutex);
  ASSERT_EQ(reports.size(), 4u) << Json(reports).dump();
  const Json ran = {{"ok", true}, {"value", "ran"}};
  const Json refused = {{"ok", false}, {"error", "Command guarded not allowed by ACL"}};
  EXPECT_EQ(reports["editor-0"]["json"], ran);
  EXPECT_EQ(reports["editor-0"]["bytes"], ran);
  for (std::string label : {"intruder", "editor-1"}) {
    EXPECT_EQ(reports[label]["json"], refused) << label;
    EXPECT_EQ(reports[label]["bytes"], refused) << label;
  }
  const Json& frame = reports["frame"];
  EXPECT_EQ(frame["hasIpc"], "undefined") << frame.dump();
  EXPECT_EQ(frame["channel"], true);
  EXPECT_EQ(frame["forged"]["value"],
            "{\"error\":\"IPC call refused: unknown caller\",\"ok\":false}");
  // The direct scheme request from the frame resolves with HTTP 400 rather than rejecting the
  // fetch.
  EXPECT_EQ(frame["scheme"], (Json{{"ok", true}, {"value", 400}}));
  EXPECT_EQ(entered.load(), 2);  // only the allowed window's two calls
}

TEST(HostUi, MenuBarAcceleratorsChecksAndTray) {
  std::vector<std::string> clicks;
  std::vector<std::string> results;
  AppBuilder builder;
  builder.uri_scheme("ornel", pages_from({{"/p", "<!DOCTYPE html><p>menu</p>"}}))
      .setup([&](App& app) -> std::expected<void, std::string> {
        // The listener is given the window label and the item id; each activation appends one
        // line.
        app.set_menu_listener([&clicks](App&, std::string_view label, std::string_view id) {
          clicks.push_back(std::string(label) + " " + std::string(id));
        });
        host::MenuBarModel bar;
        host::MenuEntry file{.kind = host::MenuEntryKind::Submenu, .label = "&File"};
        file.children.push_back({.id = "file.open",
                                 .label = "&Open...",
                                 .accelerator = host::MenuAccelerator{.ctrl = true, .key = "O"}});
        file.children.push_back({.kind = host::MenuEntryKind::Separator});
        file.children.push_back(
            {.kind = host::MenuEntryKind::Check, .id = "view.left", .label = "R&&D pane"});
        bar.menus.push_back(file);
        auto made = host::webview_window_builder(app, "editor-0", host::local_page_url("p"))
                        .menu(bar)
                        .build();
        if (!made) return std::unexpected(made.error());
        host::WindowPtr w = *made;
        // An existing check item reports true and an unknown id reports false. Neither call
        // reaches the listener, as the final clicks show.
        results.push_back(w->set_menu_item_checked("view.left", true) ? "checked" : "no");
        results.push_back(w->set_menu_item_enabled("nope", false) ? "found" : "missing");
        // The tray is created, found by its id, has its tooltip changed and is removed again. Only
        // the lookup's result is recorded.
        auto tray = app.create_tray({.id = "ornel-background", .tooltip = "Ornel PDF"});
        results.push_back(tray && app.tray_by_id("ornel-background") ? "tray" : "no tray");
        if (tray) (void)(*tray)->set_tooltip("Ornel PDF - ricevuti");
        app.remove_tray("ornel-background");
        // Posted work runs on the main loop after setup. Activating the accelerator groups of each
        // visible toplevel with Ctrl+O stands in for the key press, and app.exit(0) then ends the
        // run.
        app.post_to_main([&app] {
          // The user presses Ctrl+O in the window.
          GList* tops = gtk_window_list_toplevels();
          for (GList* it = tops; it != nullptr; it = it->next) {
            if (GTK_IS_WINDOW(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
              gtk_accel_groups_activate(G_OBJECT(it->data), GDK_KEY_o, GDK_CONTROL_MASK);
            }
          }
          g_list_free(tops);
          app.exit(0);
        });
        return {};
      });
  ASSERT_EQ(run_app(builder), 0);
  EXPECT_EQ(results, (std::vector<std::string>{"checked", "missing", "tray"}));
  EXPECT_EQ(clicks, std::vector<std::string>{"editor-0 file.open"});  // checking reports nothing
}

// Runs `body` in a child process; its exit status.
int in_child(const std::function<int()>& body) {
  // The child runs body and leaves through _exit with its result, so it ends without running the
  // exit handlers or static destructors of the copied process. The parent gets -1 if the child did
  // not exit normally, for example if a signal ended it.
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    { code = body(); }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostRun, RunEventHoldsAnExitBackAndTheCodeReachesTheProcess) {
  // Closing the window that has loaded leaves no windows and raises an exit request without a
  // code. The handler prevents it and posts exit(7), which raises a second request with code 7 and
  // then an ExitEvent.
  const int status = in_child([] {
    AppBuilder builder;
    builder.uri_scheme("ornel", pages_from({{"/p", "<!DOCTYPE html><p>x</p>"}}))
        .setup([](App& app) -> std::expected<void, std::string> {
          auto made = host::webview_window_builder(app, "editor-0", host::local_page_url("p"))
                          .on_event([](host::Window& w, host::WindowEvent& e) {
                            auto* load = std::get_if<host::PageLoadEvent>(&e);
                            if (load && load->stage == host::PageLoadStage::Finished) {
                              (void)w.request_close();  // the last window goes
                            }
                          })
                          .build();
          if (!made) return std::unexpected(made.error());
          return {};
        });
    int requests = 0;
    bool saw_exit = false;
    const int code = run_app(builder, [&](App& app, host::RunEvent& event) {
      if (auto* req = std::get_if<host::ExitRequestedEvent>(&event)) {
        ++requests;
        if (!req->code) {
          req->prevent_exit();  // stays running without windows
          app.post_to_main([&app] { app.exit(7); });
        }
      } else if (std::get_if<host::ExitEvent>(&event)) {
        saw_exit = true;
      }
    });
    // The child returns 7 only if there were exactly two requests and an ExitEvent; otherwise it
    // returns 100 plus the number of requests.
    return requests == 2 && saw_exit ? code : 100 + requests;
  });
  EXPECT_EQ(status, 7);
}

TEST(HostRun, AHiddenWindowCanBeAskedToClose) {
  const int status = in_child([] {
    AppBuilder builder;
    builder.uri_scheme("ornel", pages_from({{"/p", "<!DOCTYPE html><p>x</p>"}}))
        .setup([](App& app) -> std::expected<void, std::string> {
          auto made = host::webview_window_builder(app, "mcp-editor", host::local_page_url("p"))
                          .visible(false)
                          .on_event([](host::Window& w, host::WindowEvent& e) {
                            auto* load = std::get_if<host::PageLoadEvent>(&e);
                            if (load && load->stage == host::PageLoadStage::Finished)
                              (void)w.request_close();
                          })
                          .build();
          if (!made) return std::unexpected(made.error());
          return {};
        });
    bool asked = false;
    const int code = run_app(builder, [&](App&, host::RunEvent& event) {
      // The last exit request decides: closing the hidden window must raise a request without a
      // code, and nothing prevents it, so the run ends with 0.
      if (auto* req = std::get_if<host::ExitRequestedEvent>(&event)) asked = !req->code.has_value();
    });
    return asked ? code : 50;
  });
  EXPECT_EQ(status, 0);
}

TEST(HostRun, SecondStartHandsItsArgumentsOver) {
  testing::TempDir dir;
  const std::string runtime = (dir / "run").string();
  const std::string received = (dir / "received.json").string();
  auto start = [&](std::vector<std::string> args) {
    host::gtk::GtkBackendOptions options;
    options.args = std::move(args);
    options.runtime_dir = runtime;
    AppBuilder builder;
    builder.identity({"org.test.handover", "Test"});
    // Only the first instance's callback runs; it writes what it received and ends with 5, so both
    // the hand-over and the first instance's exit code can be checked.
    builder.single_instance([received](App& app, std::vector<std::string> got, std::string cwd) {
      std::ofstream(received) << Json{{"args", got}, {"cwd", cwd}}.dump();
      app.exit(5);
    });
    auto backend = host::gtk::make_gtk_backend(options);
    auto built = builder.build(*backend);
    if (!built) return 50;
    return (*built)->run({});
  };
  const pid_t first = fork();
  // The first instance, with only the program path, runs in a forked child and exits with its
  // run's result.
  if (first == 0) _exit(start({"/usr/bin/ornel-desktop"}));
  // Wait for the first instance's socket.
  for (int i = 0; i < 200 && !std::filesystem::exists(runtime + "/org.test.handover.instance");
       ++i) {
    // Waits at most 200 × 25 ms = 5 s for the socket file "<id>.instance" in the runtime folder.
    std::this_thread::sleep_for(25ms);
  }
  // The second start runs in its own child. It hands over its arguments and ends with 0 instead of
  // running a main loop.
  const int second = in_child([&] {
    return start({"/usr/bin/ornel-desktop", "/tmp/a b.pdf", "--print"});
  });
  EXPECT_EQ(second, 0);  // the second start ends at once
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 5);
  std::ifstream in(received);
  const Json got = Json::parse(in, nullptr, false);
  // The arguments arrive in order, with the space in "/tmp/a b.pdf" kept inside one argument.
  EXPECT_EQ(got["args"], (Json{"/usr/bin/ornel-desktop", "/tmp/a b.pdf", "--print"}));
  // Both children inherit the test's working directory through fork, so that is the cwd that was
  // handed over.
  EXPECT_EQ(got["cwd"], std::filesystem::current_path().string());
  // The runtime folder gives access to its owner only: all permission bits equal owner_all.
  EXPECT_EQ(std::filesystem::status(runtime).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace ornel

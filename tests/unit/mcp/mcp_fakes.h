// Fakes for the MCP layer's seams and an in-memory session harness: the assistant's side
// is played by writing lines into the session and reading the frames it writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/authorized_folders.h"
#include "mcp/cancellation.h"
#include "mcp/mcp_server.h"
#include "mcp/progress.h"
#include "mcp/request_handler.h"
#include "mcp/run_session.h"
#include "mcp/session.h"
#include "mcp/tool_filter.h"
#include "support/temp_dir.h"

namespace ornel::mcp::testing {

using namespace std::chrono_literals;

// Every frame the session wrote, parsed.
class MemorySink final : public LineSink {
 public:
  // Stores the raw line and its parse under the lock, then wakes every waiter so each `wait_for`
  // rechecks its predicate. After `fail_writes` it returns false and keeps nothing, so tests can
  // see how the session reacts when its output breaks.
  bool write_line(std::string_view line) override {
    std::lock_guard lock(m_mutex);
    if (m_fail) return false;
    m_raw.emplace_back(line);
    m_frames.push_back(Json::parse(line));
    m_cv.notify_all();
    return true;
  }

  // This switch only turns one way. No member turns writes back on, so every later write fails for
  // the rest of the sink's life.
  void fail_writes() {
    std::lock_guard lock(m_mutex);
    m_fail = true;
  }

  // The first frame (from `from` on) that satisfies `match`; null after the time limit.
  Json wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds limit = 5s,
                std::size_t from = 0) {
    // The predicate rescans from `from` on every wake, so a frame written before this call still
    // matches. A caller can pass the size of an earlier snapshot to skip frames it has already
    // seen.
    std::unique_lock lock(m_mutex);
    Json found;
    m_cv.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < m_frames.size(); ++i) {
        if (match(m_frames[i])) {
          found = m_frames[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // A response is told apart by a matching id and no "method" field. A server-to-client request
  // that happens to use the same id, such as a roots/list numbered 1, is therefore not taken for
  // the answer.
  Json wait_answer(const Json& id, std::chrono::milliseconds limit = 5s) {
    return wait_for(
        [&](const Json& f) { return f.contains("id") && f["id"] == id && !f.contains("method"); },
        limit);
  }

  // Both accessors return copies made under the lock, so callers can iterate while the session
  // goes on writing.
  std::vector<Json> frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
  }
  std::vector<std::string> raw() const {
    std::lock_guard lock(m_mutex);
    return m_raw;
  }

  // This works on a snapshot from `frames()`, so frames written during the loop are not seen.
  // Responses carry no "method" and are never included.
  std::vector<Json> with_method(std::string_view method) const {
    std::vector<Json> out;
    for (const Json& f : frames()) {
      if (f.contains("method") && f["method"] == method) out.push_back(f);
    }
    return out;
  }

 private:
  // The mutex is mutable so the const accessors can lock it.
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  // `m_frames` and `m_raw` grow together, one entry per accepted line, so the same index refers to
  // the same frame in both.
  std::vector<Json> m_frames;
  std::vector<std::string> m_raw;
  bool m_fail = false;
};

// 40 tools named as the real catalogue, each recording the entity types it was built with.
class FakeCatalogue final : public ToolCatalogue {
 public:
  // Every tool gets the same schema, whose "types" enum is exactly the `entity_types` passed in.
  // Tests read that enum to tell which build produced a list, and they expect 40 entries in all.
  std::vector<Json> build_tools(const std::vector<std::string>& entity_types) const override {
    std::vector<Json> tools;
    auto add = [&](std::string_view name) {
      tools.push_back(Json{
          {"name", name},
          {"title", std::string(name)},
          {"description", "fake"},
          {"inputSchema",
           {{"type", "object"},
            {"properties", {{"types", {{"type", "array"}, {"items", {{"enum", entity_types}}}}}}},
            {"additionalProperties", false}}},
          {"annotations",
           {{"title", std::string(name)},
            {"readOnlyHint", true},
            {"destructiveHint", false},
            {"idempotentHint", true},
            {"openWorldHint", false}}}});
    };
    // One tool per `TOOL_OPERATIONS` row comes first, then the four fixed tools in this order.
    // Tests that compare filtered name lists depend on this order.
    for (const ToolOperation& row : TOOL_OPERATIONS) add(row.tool);
    for (std::string_view n :
         {"pdf_anonymize", "pdf_show", "pdf_current_document", "pdf_duplicate_current"})
      add(n);
    return tools;
  }
};

// Runs one fake editor operation: reports progress from the call's "progress" list.
class FakeRunner final : public EditorOperationRunner {
 public:
  // Progress is sent only when the request carried a token, so that `progress_sender_for` yields a
  // channel, and the arguments hold a "progress" list. In each entry "done" defaults to 0 and
  // "total" and "message" are optional. A "nan" key replaces done with NaN to exercise the
  // non-finite path. The outcome always echoes the operation name.
  Task<std::expected<EditorOutcome, std::string>> run_editor_operation(
      const McpServer& server, const RequestContext& context, CallContext&, std::string operation,
      Json arguments) override {
    auto progress = progress_sender_for(context, server.executor);
    if (progress && arguments.contains("progress")) {
      for (const Json& r : arguments["progress"]) {
        ProgressReport report;
        report.done = r.value("done", 0.0);
        if (r.contains("total")) report.total = r["total"].get<double>();
        if (r.contains("message")) report.message = r["message"].get<std::string>();
        if (r.contains("nan")) report.done = std::numeric_limits<double>::quiet_NaN();
        send_progress(progress->sender, report);
      }
      // Let the forwarder drain before the run ends and stops it.
      for (int i = 0; i < 100 && !drained(context, arguments["progress"].size()); ++i) {
        co_await sleep_for(5ms);
      }
    }
    co_return EditorOutcome{Json{{"operation", operation}}, std::nullopt, {}};
  }

  // Tests replace this to look at the sink. It receives the request context and the number of
  // reports sent.
  std::function<bool(const RequestContext&, std::size_t)> drained =
      [](const RequestContext&, std::size_t) { return true; };
};

// Tool execution: "slow" waits for cancellation, "folders" answers the authorized folders,
// "edit" goes through the editor-operation runner; everything else echoes its arguments.
class FakeTools final : public ToolCaller {
 public:
  // Each call is recorded under the lock before any branching, so cancelled and failing calls also
  // appear in `calls`. `pdf_split` returns only once the request's cancellation fires and then
  // reports a cancellation text.
  Task<std::expected<ToolResult, std::string>> call_tool(std::string name, Json arguments,
                                                         const McpServer& server,
                                                         const RequestContext& context) override {
    {
      std::lock_guard lock(m_mutex);
      calls.push_back({name, arguments});
    }
    if (name == "pdf_split") {  // stands for a long operation
      co_await wait_stopped(context.cancel);
      co_return std::unexpected(std::string("The operation was cancelled."));
    }
    // The folders come from `authorized_folders`, which may ask the client for its roots. They are
    // returned as structured content, which the roots and tool-call tests read from
    // "structuredContent".
    if (name == "pdf_info") {
      Json folders = Json::array();
      for (const fs::path& f : co_await authorized_folders(server, context))
        folders.push_back(f.string());
      ToolResult r;
      r.content.push_back(text_content("folders"));
      r.structured_content = Json{{"folders", folders}};
      co_return r;
    }
    // This goes through the server's runner with a fresh `CallContext`, so progress tests exercise
    // the real token and forwarder path. A runner error becomes the tool's error text.
    if (name == "pdf_ocr") {
      CallContext call;
      auto outcome =
          co_await server.runner->run_editor_operation(server, context, call, "ocr", arguments);
      if (!outcome) co_return std::unexpected(outcome.error());
      ToolResult r;
      r.content.push_back(text_content("done"));
      co_return r;
    }
    // `pdf_merge` always fails with a fixed text, so tests can check how a tool failure is
    // reported.
    if (name == "pdf_merge") co_return std::unexpected(std::string("merge failed"));
    // Any other tool echoes its arguments compactly. For example, `pdf_get_text` with {"page":1}
    // answers the text {"page":1}.
    ToolResult r;
    r.content.push_back(text_content(dump_compact(arguments)));
    co_return r;
  }

  struct Call {
    std::string name;
    Json arguments;
  };
  std::vector<Call> calls;
  std::mutex m_mutex;
};

// The constructor wires the server from the members below, so they must already be initialised.
// The destructor ends the session's input and stops the runtime before any member is destroyed.
struct Harness {
  explicit Harness(bool enabled = true) {
    // Without this file access stays off and every tool call is refused. `Harness(false)` relies
    // on that.
    if (enabled) write_prefs(R"({"enabled": true})");
    server->executor = runtime.executor();
    server->app_data = dir.path();
    server->editor_state = state;
    server->trace = std::make_shared<TraceLog>(TraceLog{"4242", dir.path() / "mcp"});
    server->catalogue = std::make_shared<FakeCatalogue>();
    server->tools = tools;
    server->runner = runner;
    // The short 300 ms limits keep tests quick when a client stays silent or the editor keeps
    // loading. Tests that need longer waits change them before calling `initialize`.
    server->editor_wait = 300ms;
    server->roots_time_limit = 300ms;
  }
  ~Harness() {
    if (session) session->end_input();
    runtime.stop();
  }

  void write_prefs(std::string_view text) { dir.write("mcp/settings.json", text); }

  // This must run before any `send`, and `initialize` calls it. The exit callback fulfils
  // `exited`, which `wait_exit` watches through `exited_future`.
  void start() {
    session =
        Session::create(runtime.executor(), sink, std::make_shared<McpRequestHandler>(server));
    runtime.spawn(run_mcp_server(session, server, [this] { exited.set_value(); }));
  }

  void send(const Json& message) { session->feed_line(dump_compact(message)); }
  void send_raw(std::string line) { session->feed_line(std::move(line)); }

  // The call blocks until an answer with this id arrives or 5 s pass, and yields null on timeout.
  // Passing null params leaves the "params" field out entirely.
  Json request(const Json& id, std::string_view method, Json params = Json::object()) {
    Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) m["params"] = std::move(params);
    send(m);
    return sink->wait_answer(id);
  }

  // After the handshake the initialized notification is sent without waiting for anything. The
  // clientInfo here is what trace records show as "tester 9.1".
  Json initialize(std::string_view version = "2025-06-18", Json capabilities = Json::object()) {
    start();
    Json answer = request("init", "initialize",
                          {{"protocolVersion", version},
                           {"capabilities", std::move(capabilities)},
                           {"clientInfo", {{"name", "tester"}, {"version", "9.1"}}}});
    send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return answer;
  }

  bool wait_exit(std::chrono::milliseconds limit = 5s) {
    return exited_future.wait_for(limit) == std::future_status::ready;
  }

  // A missing trace file yields an empty list. Only lines ended by a newline are parsed, so a
  // partly written last line is skipped: the text "a\nb" yields one record.
  std::vector<Json> trace() const {
    std::vector<Json> out;
    std::string text;
    try {
      text = ornel::testing::TempDir::read(dir.path() / "mcp" / "trace.jsonl");
    } catch (...) {
      return out;
    }
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
      out.push_back(Json::parse(text.substr(start, nl - start)));
      start = nl + 1;
    }
    return out;
  }

  // The runtime is declared first, so it is destroyed last, after everything that uses its
  // executor.
  Runtime runtime{2, 2};
  ornel::testing::TempDir dir;
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  // The editor starts out loading, so tool lists stay unfiltered until a test sets another state.
  std::shared_ptr<BridgeStateWatch> state = std::make_shared<BridgeStateWatch>(BridgeLoading{});
  std::shared_ptr<FakeTools> tools = std::make_shared<FakeTools>();
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<McpServer> server = std::make_shared<McpServer>();
  std::shared_ptr<Session> session;
  std::promise<void> exited;
  // This initialiser reads `exited`, so `exited` must stay declared above it.
  std::future<void> exited_future = exited.get_future();
};

// Null arguments or meta are left out rather than sent as null. For example,
// `call_params("pdf_get_text")` gives {"name":"pdf_get_text"}.
inline Json call_params(std::string_view tool, Json arguments = Json(), Json meta = Json()) {
  Json p = {{"name", tool}};
  if (!arguments.is_null()) p["arguments"] = std::move(arguments);
  if (!meta.is_null()) p["_meta"] = std::move(meta);
  return p;
}

}  // namespace ornel::mcp::testing

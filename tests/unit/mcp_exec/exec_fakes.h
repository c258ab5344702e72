// Test doubles for tool execution: an editor-operation runner and a live client that
// record what they receive and answer with scripted replies, and a harness that runs one
// tool call to its end over a temporary authorized folder.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/use_future.hpp>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/exec/call_frame.h"
#include "mcp/exec/documents.h"
#include "mcp/live_client.h"
#include "mcp/mcp_server.h"
#include "support/temp_dir.h"

namespace ornel::mcp::testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// What one editor operation received.
struct RunRecord {
  std::string operation;
  Json arguments;
  CallContext context;  // a copy, as it stood when the operation started
};

class FakeRunner final : public EditorOperationRunner {
 public:
  using Reply = std::expected<EditorOutcome, std::string>;

  // The next operation answers this.
  void reply(Json value, OutputFiles outputs = {}, std::optional<Json> window_info = {}) {
    m_replies.push_back(
        EditorOutcome{std::move(value), std::move(window_info), std::move(outputs)});
  }
  void fail(std::string text) { m_replies.push_back(std::unexpected(std::move(text))); }

  Task<Reply> run_editor_operation(const McpServer&, const RequestContext&, CallContext& call,
                                   std::string operation, Json arguments) override {
    runs.push_back({operation, arguments, call});
    if (on_run) on_run(runs.back());
    if (m_replies.empty()) co_return std::unexpected("no reply scripted for " + operation);
    Reply next = std::move(m_replies.front());
    m_replies.pop_front();
    co_return next;
  }

  std::vector<RunRecord> runs;
  // Called as each operation starts (it may look at files, or throw to tear the call down).
  std::function<void(const RunRecord&)> on_run;

 private:
  std::deque<Reply> m_replies;
};

class FakeLive final : public LiveClient {
 public:
  using Answer = std::expected<LiveAnswer, EditorError>;

  void answer(Json result, OutputFiles outputs = {}) {
    m_answers.push_back(LiveAnswer{std::move(result), std::move(outputs)});
  }
  void fail(std::string code, std::string message) {
    m_answers.push_back(std::unexpected(EditorError{std::move(code), std::move(message)}));
  }

  Task<Answer> live_call(LiveRequest request, std::optional<ProgressSender>,
                         std::stop_token) override {
    requests.push_back(std::move(request));
    if (m_answers.empty()) co_return std::unexpected(EditorError{"INTERNAL", "no answer scripted"});
    Answer next = std::move(m_answers.front());
    m_answers.pop_front();
    co_return next;
  }

  std::vector<LiveRequest> requests;

 private:
  std::deque<Answer> m_answers;
};

// One authorized folder "docs" (canonical) inside a temporary folder; no settings file.
struct ExecHarness {
  ExecHarness() {
    fs::create_directories(root() / "docs");
    docs = fs::canonical(root() / "docs");
    server.executor = runtime.executor();
    server.app_data = root() / "appdata";
    server.fixed_roots = {docs};
    server.working_copies = make_working_copies();
    server.runner = runner;
    server.live = live;
  }
  ~ExecHarness() { runtime.stop(); }

  const fs::path& root() const { return dir.path(); }

  // A file in the authorized folder; its path as text.
  std::string pdf(std::string_view name, std::string_view content = "%PDF-1.7 test") const {
    const fs::path path = docs / name;
    fs::create_directories(path.parent_path());
    dir.write(fs::relative(path, dir.path()).string(), content);
    return path.string();
  }
  std::string path(std::string_view name) const { return (docs / name).string(); }

  ToolOutcome call(std::string_view tool, const Json& args = Json::object()) {
    const std::string name(tool);
    auto done = asio::co_spawn(runtime.executor(), call_tool(server, request, name, args),
                               asio::use_future);
    return done.get();
  }

  template <class T>
  T run(Task<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  }

  // The one text item of a result.
  static std::string text(const ToolOutcome& outcome) {
    if (!outcome) return "ERROR: " + outcome.error();
    return outcome->content.at(0).at("text").get<std::string>();
  }

  Runtime runtime{2, 1};
  ornel::testing::TempDir dir;
  fs::path docs;
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  std::shared_ptr<FakeLive> live = std::make_shared<FakeLive>();
  McpServer server;
  RequestContext request;
};

}  // namespace ornel::mcp::testing

// The MCP session as a client drives it: every input is a conversation of lines (split at
// line feeds) fed to a fresh session, with the trace on, until the input ends. Frames the
// session writes must each be one JSON value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "core/atomic_file.h"
#include "core/json.h"
#include "host/runtime.h"
#include "mcp/request_handler.h"
#include "mcp/run_session.h"
#include "mcp/session.h"
#include "mcp/trace.h"

namespace {

namespace fs = std::filesystem;
using namespace ornel;
using namespace ornel::mcp;

class CheckingSink final : public LineSink {
 public:
  bool write_line(std::string_view line) override {
    if (!parse_json_strict(line)) std::abort();
    return true;
  }
};

struct World {
  World() {
    char name[] = "/tmp/ornel-fuzz-session-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    folder = name;
    fs::create_directories(folder / "mcp");
    if (!replace_file(folder / "mcp" / "settings.json", R"({"enabled": true})")) std::abort();
    auto s = std::make_shared<McpServer>();
    s->executor = runtime.executor();
    s->app_data = folder;
    s->trace = std::make_shared<TraceLog>(TraceLog{"1", folder / "mcp"});
    s->editor_wait = std::chrono::milliseconds(0);
    s->roots_time_limit = std::chrono::milliseconds(1);
    server = std::move(s);
  }
  ~World() {
    runtime.stop();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  Runtime runtime{2, 1};
  fs::path folder;
  std::shared_ptr<const McpServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto session = Session::create(world.runtime.executor(), std::make_shared<CheckingSink>(),
                                 std::make_shared<McpRequestHandler>(world.server));
  auto ended = std::make_shared<std::promise<void>>();
  auto done = ended->get_future();
  world.runtime.spawn(run_mcp_server(session, world.server, [ended] { ended->set_value(); }));
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t nl = input.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? input.size() : nl;
    if (end > start || nl != std::string_view::npos) {
      session->feed_line(std::string(input.substr(start, end - start)));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  session->end_input();
  done.wait();
  // Requests still running finish within their short limits.
  while (session->requests_in_flight() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  return 0;
}

// The least a line server can do, for bench/mcp_throughput.mjs: reads JSON-RPC lines from
// standard input and answers `initialize`, `ping` and `tools/list` with the bytes of the
// file given (first line: the initialize result, second line: the tools/list result), one
// write per answer, on the reading thread. No JSON is parsed: the id and the method are
// found by their keys, as the benchmark's client writes them.
//   mcp_line_server <answers-file>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The text after `key` up to the first of `ends`.
std::string_view member(std::string_view line, std::string_view key, std::string_view ends) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + key.size();
  const std::size_t to = line.find_first_of(ends, from);
  return line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

struct Answers {
  std::string initialize;
  std::string tools;
};

void answer(std::string_view line, const Answers& answers, std::string& out) {
  const std::string_view id = member(line, "\"id\":", ",}");
  if (id.empty()) return;  // a notification
  const std::string_view method = member(line, "\"method\":\"", "\"");
  std::string_view result = "{}";
  if (method == "initialize") result = answers.initialize;
  if (method == "tools/list") result = answers.tools;
  out.assign(R"({"id":)");
  out.append(id);
  out.append(R"(,"jsonrpc":"2.0","result":)");
  out.append(result);
  out.append("}\n");
  (void)write_all(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mcp_line_server <answers-file>\n");
    return 2;
  }
  Answers answers;
  std::ifstream in(argv[1], std::ios::binary);
  if (!std::getline(in, answers.initialize) || !std::getline(in, answers.tools)) {
    std::fprintf(stderr, "mcp_line_server: %s needs two lines\n", argv[1]);
    return 2;
  }
  std::string pending;
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos;
         nl = pending.find('\n', start)) {
      answer(std::string_view(pending).substr(start, nl - start), answers, out);
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  return 0;
}

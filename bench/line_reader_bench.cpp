// The stdio transport's line reading with one huge line: an 8 MiB line against a 64 MiB
// one, written through a pipe and cut by the transport's splitter in its 64 KiB reads.
// Reading is linear when the 64 MiB line takes about 8 times the 8 MiB one.
//   line_reader_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mcp/stdio_transport.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// Milliseconds to read one line of `size` bytes and a short one after it.
double read_ms(std::size_t size) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::string bytes(size, 'x');
  bytes += "\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  const auto started = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) std::abort();
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  ornel::mcp::LineSplitter lines;
  std::vector<char> buffer(kReadChunk);
  std::size_t seen = 0;
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
               [&](std::string line) { seen += line.size() + 1; });
  }
  writer.join();
  ::close(fds[0]);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            started)
                      .count();
  if (seen != bytes.size()) std::abort();
  return ms;
}

double best_of(int runs, std::size_t size) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, read_ms(size));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const double small = best_of(runs, 8 * kMiB);
  const double large = best_of(runs, 64 * kMiB);
  std::printf("8 MiB line: %.1f ms\n64 MiB line: %.1f ms\nratio: %.1fx (linear: 8x; target: within 10x)\n",
              small, large, large / small);
  return 0;
}

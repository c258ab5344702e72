// The end-to-end tests' HTTP server, checked with a plain socket client.
#include "support/http_server.h"

#include <asio.hpp>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel::testing {
namespace {

// Sends the raw request and reads until read_some reports an error, which includes the end of
// stream when the server closes. Each chunk is appended before the loop checks the error, so the
// last bytes are kept. It returns only once the server closes the connection.
std::string fetch(std::uint16_t port, const std::string& request) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(s, asio::buffer(request));
  std::string out;
  asio::error_code ec;
  std::array<char, 4096> buf{};
  while (true) {
    const auto n = s.read_some(asio::buffer(buf), ec);
    out.append(buf.data(), n);
    if (ec) break;
  }
  return out;
}

TEST(TestHttpServer, FilesRoutesAndRecords) {
  TempDir dir;
  dir.write("editor/index.html", "<p>double</p>");
  HttpServer server;
  server.serve_folder(dir.path());
  server.route("/report", [](const HttpRequest& r) { return HttpResponse{200, "text/plain", "got " + r.body, {}}; });

  EXPECT_NE(fetch(server.port(), "GET /editor/index.html HTTP/1.1\r\nHost: x\r\n\r\n").find("<p>double</p>"),
            std::string::npos);
  // A path that climbs out of the served folder gets a 404 rather than a file.
  EXPECT_NE(fetch(server.port(), "GET /../secret HTTP/1.1\r\n\r\n").find(" 404 "), std::string::npos);
  // A 200000-byte body spans many reads, and the route must echo it whole. wait_for then returns
  // the recorded request, with the query split from the path.
  const std::string body(200000, 'b');
  const auto answer = fetch(server.port(), "POST /report?x=1 HTTP/1.1\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_NE(answer.find("got " + body), std::string::npos);
  const auto seen = server.wait_for("/report", std::chrono::milliseconds(1000));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->query, "x=1");
  EXPECT_EQ(seen->body.size(), body.size());
}

}  // namespace
}  // namespace ornel::testing

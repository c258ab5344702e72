// A small HTTP/1.1 server on 127.0.0.1 for end-to-end tests: serves files from a folder and
// answers routes the test registers, recording every request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ornel::testing {

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;
  // The Content-Length sent: the body's size when unset; a larger value cuts the body short,
  // a negative one sends none (the body then ends with the connection).
  std::optional<std::int64_t> content_length;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on 127.0.0.1 with the given port (0: any free port).
  explicit HttpServer(std::uint16_t port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Files under `root` answer GET requests for their relative path (after any route).
  void serve_folder(std::filesystem::path root, std::string prefix = "/");
  // An exact path (any method).
  void route(std::string path, Handler handler);

  // Every request so far, in arrival order.
  std::vector<HttpRequest> requests() const;
  // Waits until a request for `path` arrived (counting from the start), up to `timeout`.
  std::optional<HttpRequest> wait_for(const std::string& path, std::chrono::milliseconds timeout,
                                      std::size_t nth = 0) const;

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::uint16_t m_port = 0;
};

std::string content_type_for(const std::filesystem::path& path);

}  // namespace ornel::testing

/*
 * Serves HTTP/1.1 on the loopback address for tests. An asio acceptor runs on its own thread, and
 * each accepted connection is read and answered on a detached thread. Each connection carries one
 * request, which is parsed, answered from an exact route or a served folder, logged, and closed.
 * One mutex guards routes, folders, the log and the live connections. The condition variable
 * signals new log entries to wait_for and finished connections to stop.
 */
#include "support/http_server.h"

#include <sys/socket.h>

#include <asio.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace ornel::testing {

using asio::ip::tcp;

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<HttpRequest> log;
  std::map<std::string, Handler> routes;
  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  // Connections being served, each on a thread of its own: stop() ends them and waits for
  // them, so that no handler runs once the server (and what its handlers use) is gone.
  std::set<std::shared_ptr<tcp::socket>> live;
  // Connection threads still running; stop waits for this to reach zero.
  std::size_t serving = 0;
  // Set by stop under the lock; a connection accepted afterwards is dropped unserved.
  bool stopping = false;

  // Routes match the exact path without the query. The handler and folders are copied under the
  // lock and used unlocked, so a slow handler blocks neither other connections nor registration.
  // Folders are tried in order: prefix /static/ with path /static/app.js reads root/app.js. Paths
  // containing .. are skipped, and anything not a regular file falls through, finally to 404.
  HttpResponse answer(const HttpRequest& req) {
    Handler handler;
    std::vector<std::pair<std::string, std::filesystem::path>> roots;
    {
      std::lock_guard lock(mutex);
      if (auto it = routes.find(req.path); it != routes.end()) handler = it->second;
      roots = folders;
    }
    if (handler) return handler(req);
    for (const auto& [prefix, root] : roots) {
      if (!req.path.starts_with(prefix) || req.path.find("..") != std::string::npos) continue;
      const auto file = root / req.path.substr(prefix.size());
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      return HttpResponse{200, content_type_for(file), s.str(), {}};
    }
    return HttpResponse{404, "text/plain; charset=utf-8", "not found", {}};
  }

  // The socket joins live before its thread starts, so stop can shut it down. When stopping, the
  // socket is not served and closes with its last owner.
  void serve(std::shared_ptr<tcp::socket> socket) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      live.insert(socket);
      ++serving;
    }
    std::thread([this, socket]() mutable {
      try {
        asio::streambuf buf;
        // asio may read past the blank line, so the buffer can already hold part of the body.
        asio::read_until(*socket, buf, "\r\n\r\n");
        std::istream in(&buf);
        HttpRequest req;
        std::string target, version;
        in >> req.method >> target >> version;
        std::string line;
        std::getline(in, line);
        // Names are lowercased and leading spaces trimmed from values; a repeated header keeps its
        // last value, and lines without a colon are skipped.
        while (std::getline(in, line) && line != "\r") {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          const auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string name = line.substr(0, colon);
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          req.headers[name] = value;
        }
        const auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        std::size_t length = 0;
        // Buffered bytes count toward content-length and the rest is read from the socket; for
        // example, length 10 with 4 buffered reads 6 more. Without the header, the body is what
        // was buffered.
        if (auto it = req.headers.find("content-length"); it != req.headers.end()) length = std::stoul(it->second);
        req.body.assign(std::istreambuf_iterator<char>(in), {});
        if (req.body.size() < length) {
          std::string rest(length - req.body.size(), '\0');
          asio::read(*socket, asio::buffer(rest));
          req.body += rest;
        }
        // Logged only after answering, so wait_for returns once the handler has produced its
        // response.
        HttpResponse res = answer(req);
        {
          std::lock_guard lock(mutex);
          log.push_back(req);
        }
        cv.notify_all();
        std::ostringstream head;
        head << "HTTP/1.1 " << res.status << " X\r\nContent-Type: " << res.content_type << "\r\n";
        // A response may announce a length other than its body's; a negative one leaves the header
        // out.
        const std::int64_t announced =
            res.content_length.value_or(static_cast<std::int64_t>(res.body.size()));
        if (announced >= 0) head << "Content-Length: " << announced << "\r\n";
        head << "Cache-Control: no-store\r\nConnection: close\r\n";
        for (const auto& [k, v] : res.headers) head << k << ": " << v << "\r\n";
        head << "\r\n";
        const std::string h = head.str();
        asio::write(*socket, std::vector<asio::const_buffer>{asio::buffer(h), asio::buffer(res.body)});
        asio::error_code ec;
        socket->shutdown(tcp::socket::shutdown_both, ec);
      } catch (const std::exception&) {
        // A client that went away: nothing to answer.
      }
      // Runs after success and failure alike, so stop's count always drops.
      std::lock_guard lock(mutex);
      live.erase(socket);
      socket.reset();
      --serving;
      cv.notify_all();
    }).detach();
  }

  // Re-arms after each connection; an error such as a closed acceptor ends the chain.
  void accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [this, socket](const asio::error_code& ec) {
      if (ec) return;
      serve(socket);
      accept();
    });
  }
};

// Port 0 lets the system pick, and m_port reads the bound port back. The first accept is queued
// before the io thread starts, so run() has work.
HttpServer::HttpServer(std::uint16_t port) : m_impl(std::make_unique<Impl>()) {
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  m_impl->acceptor.open(ep.protocol());
  m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
  m_impl->acceptor.bind(ep);
  m_impl->acceptor.listen();
  m_port = m_impl->acceptor.local_endpoint().port();
  m_impl->accept();
  m_impl->thread = std::thread([this] { m_impl->io.run(); });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  // Returns at once on a second call, since the thread is no longer joinable. Shutting down live
  // sockets makes blocked reads in connection threads fail so those threads finish.
  if (!m_impl->thread.joinable()) return;
  asio::post(m_impl->io, [this] {
    asio::error_code ec;
    m_impl->acceptor.close(ec);
  });
  m_impl->io.stop();
  m_impl->thread.join();
  std::unique_lock lock(m_impl->mutex);
  m_impl->stopping = true;
  for (const auto& socket : m_impl->live) ::shutdown(socket->native_handle(), SHUT_RDWR);
  // A handler that waits on the test itself would hold this for ever: not beyond a minute.
  m_impl->cv.wait_for(lock, std::chrono::minutes(1), [this] { return m_impl->serving == 0; });
}

void HttpServer::serve_folder(std::filesystem::path root, std::string prefix) {
  std::lock_guard lock(m_impl->mutex);
  // Later folders are tried only when earlier ones lack the file.
  m_impl->folders.emplace_back(std::move(prefix), std::move(root));
}

void HttpServer::route(std::string path, Handler handler) {
  std::lock_guard lock(m_impl->mutex);
  // A second route on the same path replaces the first.
  m_impl->routes[std::move(path)] = std::move(handler);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->log;
}

// Counts from 0: nth 1 returns the second logged request to path. Returns nothing when the timeout
// passes first.
std::optional<HttpRequest> HttpServer::wait_for(const std::string& path, std::chrono::milliseconds timeout,
                                                std::size_t nth) const {
  std::unique_lock lock(m_impl->mutex);
  std::optional<HttpRequest> found;
  m_impl->cv.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& r : m_impl->log) {
      if (r.path == path && seen++ == nth) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Decided by extension alone, compared case-sensitively; anything else is served as octet-stream.
std::string content_type_for(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".css") return "text/css";
  return "application/octet-stream";
}

}  // namespace ornel::testing

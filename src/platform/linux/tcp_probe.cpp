// TCP reachability over POSIX sockets: getaddrinfo on a detached thread, one non-blocking
// connect per address, each on its own detached thread.
#include "platform/tcp_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/file_io.h"

namespace ornel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A small many-senders channel: values, plus the number of senders still alive.
template <class T>
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<T> values;
  // receive_until stops waiting once this reaches zero with nothing queued.
  int senders = 0;

  void send(T v) {
    {
      std::lock_guard lock(mutex);
      values.push_back(std::move(v));
    }
    cv.notify_all();
  }
  void sender_done() {
    {
      std::lock_guard lock(mutex);
      --senders;
    }
    cv.notify_all();
  }
  // A value, or none at the deadline or once no sender is left and nothing is queued.
  std::optional<T> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock, so a send or sender_done that happens before the
    // wait begins is not missed.
    cv.wait_until(lock, deadline, [&] { return !values.empty() || senders <= 0; });
    if (values.empty()) return std::nullopt;
    T v = std::move(values.front());
    values.pop_front();
    return v;
  }
};

struct Address {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  // The raw sockaddr bytes are copied so that the address outlives freeaddrinfo.
  std::vector<unsigned char> bytes;
};

bool connect_within(const Address& a, Clock::duration left) {
  const UniqueFd sock(::socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol));
  if (!sock) return false;
  const int fd = sock.get();
  bool ok = false;
  const auto* sa = reinterpret_cast<const sockaddr*>(a.bytes.data());
  // The socket is non-blocking: 0 when the connect finishes at once (as it can on loopback),
  // EINPROGRESS while pending, and any other error gives false.
  const int r = ::connect(fd, sa, static_cast<socklen_t>(a.bytes.size()));
  if (r == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    pollfd p{fd, POLLOUT, 0};
    // The wait is clamped to between 1 ms and INT_MAX ms, so a remainder under a millisecond still
    // polls and a long duration fits poll's int.
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(1, std::min<long long>(ms, 0x7fffffff))));
    if (n > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // SO_ERROR holds the connect's outcome: a refused connection also reports writable, but with
      // a non-zero err.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 &&
           (p.revents & (POLLERR | POLLHUP)) == 0;
    }
  }
  return ok;
}

}  // namespace

bool tcp_reachable(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  // Shared so that the detached thread keeps the channel alive after this function returns at the
  // deadline.
  auto resolved = std::make_shared<Channel<std::vector<Address>>>();
  // Counted before the thread starts, so receive_until waits for it instead of finding no senders.
  resolved->senders = 1;
  try {
    std::thread([resolved, host, port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      std::vector<Address> out;
      const std::string service = std::to_string(port);
      // A failed lookup sends an empty list, which the caller treats as unreachable.
      if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
          Address a{ai->ai_family, ai->ai_socktype, ai->ai_protocol, {}};
          const auto* p = reinterpret_cast<const unsigned char*>(ai->ai_addr);
          a.bytes.assign(p, p + ai->ai_addrlen);
          out.push_back(std::move(a));
        }
        ::freeaddrinfo(list);
      }
      resolved->send(std::move(out));
      resolved->sender_done();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread, no probe: count as unreachable
  }

  const auto addresses = resolved->receive_until(deadline);
  if (!addresses || addresses->empty()) return false;
  // Every connect thread gets the same remaining time, and all of them run at once.
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return false;

  auto results = std::make_shared<Channel<bool>>();
  for (const Address& a : *addresses) {
    {
      std::lock_guard lock(results->mutex);
      // Each sender is counted before its thread starts, so the receiver cannot see zero senders
      // while threads are still to come.
      ++results->senders;
    }
    try {
      std::thread([results, a, left] {
        results->send(connect_within(a, left));
        results->sender_done();
      }).detach();
    } catch (const std::system_error&) {
      // Takes back the count for a thread that could not be created.
      results->sender_done();
    }
  }
  // At most one result per address: the first success returns true; a failure on every address,
  // the deadline or no senders left gives false. Threads still running finish on their own copies
  // of the channel.
  for (std::size_t i = 0; i < addresses->size(); ++i) {
    const auto r = results->receive_until(deadline);
    if (!r) return false;
    if (*r) return true;
  }
  return false;
}

}  // namespace ornel::platform

// The messages between the program and its web-process extension, over one Unix
// sequenced-packet socket per web process: fixed-size records, each carrying at most one
// file descriptor (a sealed memory file holding the bytes). Shared by both sides; plain C++.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ornel::host::gtk::webext {

inline constexpr std::uint32_t kMagic = 0x4f524e31;  // "ORN1"

enum class Kind : std::uint32_t {
  Hello = 1,  // extension -> program, first record: `text` holds the secret of the start
  Page = 2,   // extension -> program: this process now holds `page`
  Body = 3,   // extension -> program: the bytes of a call, `text` the caller's token, + fd
  Bytes = 4,  // program -> extension: the bytes of a reply, `text` the page's token, + fd
};

inline constexpr std::size_t kTextSize = 72;
inline constexpr std::size_t kIdSize = 40;

struct Record {
  std::uint32_t magic = kMagic;
  Kind kind = Kind::Hello;
  std::uint64_t page = 0;
  char text[kTextSize] = {};  // NUL-padded
  char id[kIdSize] = {};      // NUL-padded
};

// Copies `value` into a NUL-padded field; false when it does not fit.
template <std::size_t N>
bool set_field(char (&field)[N], std::string_view value) {
  if (value.size() >= N) return false;
  std::memset(field, 0, N);
  // An empty view may hold no pointer at all.
  if (!value.empty()) std::memcpy(field, value.data(), value.size());
  return true;
}

// The field's text up to its first NUL (a field without one is read whole).
template <std::size_t N>
std::string_view field(const char (&f)[N]) {
  const void* end = std::memchr(f, '\0', N);
  return std::string_view(
      f, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - f) : N);
}

// Sends one record, with the descriptor `fd` when it is not negative (the caller keeps
// its own). Whether the whole record went.
inline bool send_record(int socket, const Record& record, int fd, int flags) {
  iovec io{const_cast<Record*>(&record), sizeof record};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    const ssize_t n = ::sendmsg(socket, &msg, flags | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof record);
  }
}

// What one receive gave: recvmsg's result and flags, the first descriptor that came with
// the record (-1 if none; the caller closes it) and how many came in all (any beyond the
// first are closed here).
struct Received {
  ssize_t size = -1;
  int flags = 0;
  int fd = -1;
  int descriptors = 0;
};

// Receives one record without waiting, retrying after EINTR; when `size` is negative, errno
// is still recvmsg's.
inline Received receive_record(int socket, Record& record) {
  Received got;
  for (;;) {
    iovec io{&record, sizeof record};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    got.size = ::recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got.size < 0 && errno == EINTR) continue;
    if (got.size < 0) return got;
    got.flags = msg.msg_flags;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int one = -1;
        std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
        if (got.descriptors++ == 0) {
          got.fd = one;
        } else {
          ::close(one);
        }
      }
    }
    return got;
  }
}

// The largest byte buffer either side accepts through the extension.
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{4} << 30;

// Names in the page: the object the extension puts into the main frame.
inline constexpr std::string_view kPageObject = "__ornelWebExt";

}  // namespace ornel::host::gtk::webext

// The program's end of the extension's byte path, played from the extension's side over a
// real socket: which bodies it keeps (greeting, announced page, window token), that each is
// taken once by its own page, and what a bytes reply hands over.
#include "host/gtk/web_extension_channel.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "host/gtk/web_extension_protocol.h"
#include "support/temp_dir.h"

namespace ornel::host::gtk {
namespace {

using webext::Kind;
using webext::Record;

// Both pages map to kToken in Channel's lookup; any other page, such as 99, has no token.
constexpr std::uint64_t kPage = 7;
constexpr std::uint64_t kOtherPage = 8;
const std::string kToken = "0123456789abcdef0123456789abcdef";

// The extension's side of one connection.
class FakeExtension {
 public:
  explicit FakeExtension(const std::string& path) {
    // SEQPACKET keeps each record a separate message, so one read returns one whole record.
    m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strcpy assumes the socket path fits in sun_path.
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  }
  ~FakeExtension() { ::close(m_fd); }

  void send(Kind kind, std::uint64_t page, std::string_view text, std::string_view id = {},
            const Bytes* bytes = nullptr) {
    Record record;
    record.kind = kind;
    record.page = page;
    ASSERT_TRUE(webext::set_field(record.text, text));
    ASSERT_TRUE(webext::set_field(record.id, id));
    int fd = -1;
    if (bytes != nullptr) {
      // The payload travels in a memory file whose descriptor goes along with the record, not
      // inside the record itself.
      fd = ::memfd_create("test", MFD_CLOEXEC);
      ASSERT_EQ(::write(fd, bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
    }
    ASSERT_TRUE(webext::send_record(m_fd, record, fd, 0));
    // Once sent, the local descriptor is closed.
    if (fd >= 0) ::close(fd);
  }

  // The next record the program sent, with the bytes of its memory file.
  std::optional<std::pair<Record, Bytes>> receive() {
    Record record;
    const webext::Received got = webext::receive_record(m_fd, record);
    // Anything but a full record carrying a descriptor counts as nothing received, and a stray
    // descriptor is still closed so none leak.
    if (got.size != static_cast<ssize_t>(sizeof record) || got.fd < 0) {
      if (got.fd >= 0) ::close(got.fd);
      return std::nullopt;
    }
    const int fd = got.fd;
    struct stat st {};
    ::fstat(fd, &st);
    // fstat's size gives the buffer length, and pread at offset 0 reads from the start whatever
    // the file position is.
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return std::pair{record, bytes};
  }

 private:
  int m_fd = -1;
};

struct Channel {
  testing::TempDir dir;
  std::unique_ptr<WebExtensionChannel> channel;
  Channel() {
    ::chmod(dir.path().c_str(), 0700);
    // The lookup gives the channel a window token for each page, which it checks against the token
    // a body carries.
    auto made = WebExtensionChannel::listen(dir.path().string(), [](std::uint64_t page) {
      return page == kPage || page == kOtherPage ? std::optional<std::string>(kToken) : std::nullopt;
    });
    EXPECT_TRUE(made) << (made ? "" : made.error());
    channel = std::move(*made);
  }
};

TEST(WebExtensionChannel, KeepsOnlyBodiesOfGreetedProcessesForTheirPagesWithTheWindowToken) {
  struct Case {
    const char* name;
    bool greet;
    bool right_secret;
    bool announce;
    std::uint64_t body_page;
    std::string token;
    std::uint64_t taking_page;
    bool kept;
  };
  const Case cases[] = {
      {"authorised", true, true, true, kPage, kToken, kPage, true},
      {"no greeting", false, true, true, kPage, kToken, kPage, false},
      {"wrong secret", true, false, true, kPage, kToken, kPage, false},
      {"page not held by the process", true, true, false, kPage, kToken, kPage, false},
      {"wrong token", true, true, true, kPage, "fedcba9876543210fedcba9876543210", kPage, false},
      {"no window for the page", true, true, true, 99, kToken, 99, false},
      {"taken by another page", true, true, true, kPage, kToken, kOtherPage, false},
  };
  // The 250 checks that a byte above 127 survives.
  const Bytes payload = {1, 2, 3, 250};
  for (const Case& c : cases) {
    // Each case gets a fresh channel and connection, so no greeting or page carries over from the
    // previous case.
    Channel ch;
    FakeExtension ext(ch.channel->socket_path());
    // Hello must carry the channel's own secret; "guess" is a wrong one.
    if (c.greet) ext.send(Kind::Hello, 0, c.right_secret ? ch.channel->secret() : "guess");
    if (c.announce) {
      ext.send(Kind::Page, c.body_page, "");
      // kOtherPage is announced as well, so the "taken by another page" case fails only on the
      // page mismatch.
      ext.send(Kind::Page, kOtherPage, "");
    }
    // The body's id is what take_body asks for below.
    ext.send(Kind::Body, c.body_page, c.token, "body-1", &payload);
    const auto taken = ch.channel->take_body(c.taking_page, kToken, "body-1");
    EXPECT_EQ(taken.has_value(), c.kept) << c.name;
    if (taken) {
      EXPECT_EQ(*taken, payload) << c.name;
    }
    // Once: a second take of the same id finds nothing.
    EXPECT_FALSE(ch.channel->take_body(c.taking_page, kToken, "body-1")) << c.name;
  }
}

TEST(WebExtensionChannel, RepliesGoToTheProcessThatHoldsThePageLast) {
  Channel ch;
  FakeExtension first(ch.channel->socket_path());
  FakeExtension second(ch.channel->socket_path());
  for (FakeExtension* ext : {&first, &second}) ext->send(Kind::Hello, 0, ch.channel->secret());
  first.send(Kind::Page, kPage, "");
  // Before any connection announces kOtherPage, pushing to it fails.
  EXPECT_FALSE(ch.channel->push_bytes(kOtherPage, kToken, Bytes{1})) << "no process holds it";
  // The page moved to another process (a navigation to another site).
  second.send(Kind::Page, kPage, "");
  // More than 3 MiB, so the payload can only pass through the memory file, not inside one packet.
  const Bytes big(3 * 1024 * 1024 + 5, 0x5a);
  // push_bytes returns the id that the sent record carries.
  const auto id = ch.channel->push_bytes(kPage, kToken, big);
  ASSERT_TRUE(id);
  // The first connection held kPage earlier but receives nothing.
  EXPECT_FALSE(first.receive());
  auto got = second.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first.kind, Kind::Bytes);
  EXPECT_EQ(got->first.page, kPage);
  // The reply carries the window token in its text field and the returned id in its id field.
  EXPECT_EQ(webext::field(got->first.text), kToken);
  EXPECT_EQ(webext::field(got->first.id), *id);
  EXPECT_EQ(got->second, big);
}

}  // namespace
}  // namespace ornel::host::gtk

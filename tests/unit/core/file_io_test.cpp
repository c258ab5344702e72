#include "core/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

constexpr fs::perms kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;

TEST(FileIo, ExclusiveCreateRefusesEveryExistingName) {
  struct Case {
    const char* name;
    std::function<void(const testing::TempDir&, const fs::path& target)> plant;
    std::optional<std::errc> error;   // none: created
    std::optional<std::string> left;  // what the refused name still leads to
  };
  const Case cases[] = {
      {"fresh name", [](const testing::TempDir&, const fs::path&) {}, std::nullopt, std::nullopt},
      {"existing file",
       [](const testing::TempDir& dir, const fs::path&) { dir.write("out", "theirs"); },
       std::errc::file_exists, "theirs"},
      {"link to a file",
       [](const testing::TempDir& dir, const fs::path& target) {
         fs::create_symlink(dir.write("victim", "theirs"), target);
       },
       std::errc::file_exists, "theirs"},
      {"dangling link",
       [](const testing::TempDir& dir, const fs::path& target) {
         fs::create_symlink(dir / "victim", target);
       },
       std::errc::file_exists, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path target = dir / "out";
    c.plant(dir, target);
    auto fd = create_exclusive(target, kOwnerRw);
    if (!c.error) {
      ASSERT_TRUE(fd.has_value()) << c.name;
      ASSERT_TRUE(write_all(fd->get(), std::string_view("mine")).has_value()) << c.name;
      ASSERT_TRUE(fd->close().has_value()) << c.name;
      EXPECT_EQ(testing::TempDir::read(target), "mine") << c.name;
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kOwnerRw) << c.name;
      continue;
    }
    ASSERT_FALSE(fd.has_value()) << c.name;
    EXPECT_EQ(fd.error(), *c.error) << c.name;
    // Nothing was created or written through the name: what it leads to is as planted.
    if (c.left) {
      EXPECT_EQ(testing::TempDir::read(target), *c.left) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(target)) << c.name;
    }
  }
}

TEST(FileIo, ReadHoldsTheCapAndRefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  const fs::path file = dir.write("f", "12345");
  fs::create_symlink(file, dir / "link");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    fs::path path;
    std::uint64_t cap;
    std::optional<std::string> text;  // none: fails with `error`
    std::errc error;
  };
  const Case cases[] = {
      {"within the cap", file, 6, "12345", {}},
      {"exactly the cap", file, 5, "12345", {}},
      {"over the cap", file, 4, std::nullopt, std::errc::file_too_large},
      {"link followed", dir / "link", 5, "12345", {}},
      {"missing", dir / "missing", 5, std::nullopt, std::errc::no_such_file_or_directory},
      {"folder", dir.path(), 1 << 20, std::nullopt, std::errc::is_a_directory},
      // Opening a FIFO without a writer would wait for one: refused at once instead.
      {"fifo", fifo, 1 << 20, std::nullopt, std::errc::not_supported},
      // /proc files report a size of 0 and hold more: the cap is kept while reading.
      {"grows past its size", "/proc/self/status", 16, std::nullopt, std::errc::file_too_large},
  };
  for (const Case& c : cases) {
    auto text = read_file_text(c.path, c.cap);
    auto bytes = read_file_bytes(c.path, c.cap);
    if (c.text) {
      ASSERT_TRUE(text.has_value()) << c.name;
      EXPECT_EQ(*text, *c.text) << c.name;
      ASSERT_TRUE(bytes.has_value()) << c.name;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.text) << c.name;
    } else {
      ASSERT_FALSE(text.has_value()) << c.name;
      EXPECT_EQ(text.error(), c.error) << c.name;
      ASSERT_FALSE(bytes.has_value()) << c.name;
      EXPECT_EQ(bytes.error(), c.error) << c.name;
    }
  }
  // A file read past its reported size is read whole when the cap allows it.
  auto status = read_file_text("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

extern "C" void ignore_signal(int) {}

// A writer blocked on a full pipe is interrupted again and again: a signal ends its write()
// short when bytes had moved and with EINTR when none had, and every byte must still arrive
// once, in order.
TEST(FileIo, WriteAllSurvivesInterruptsAndShortWrites) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: write() returns early
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  std::string payload(1 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);

  std::expected<void, std::error_code> result;
  std::thread thread([&] {
    result = write_all(writer.get(), payload);
    writer.reset();  // the reader then sees the end
  });
  const pthread_t target = thread.native_handle();
  // Nothing is read yet: the pipe fills, the first write() comes back short and the
  // next ones wait with nothing moved, so they fail with EINTR.
  for (int i = 0; i < 10; ++i) {
    ::pthread_kill(target, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string received;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(reader.get(), chunk, sizeof chunk);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
    if (received.size() % (16 * sizeof chunk) == 0) ::pthread_kill(target, SIGUSR1);
  }
  thread.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);

  auto failed = write_all(-1, std::string_view("x"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::bad_file_descriptor);
}

TEST(FileIo, DescriptorHasOneOwner) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int raw = ends[0];
  UniqueFd other(ends[1]);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    other = std::move(second);  // the write end is closed, the read end moves over
    EXPECT_EQ(other.get(), raw);
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
  }
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);  // still owned by `other`
  const int released = other.release();
  EXPECT_FALSE(other);
  EXPECT_EQ(::close(released), 0);
}

TEST(FileIo, UniqueFolderIsNewAndPrivate) {
  testing::TempDir dir;
  auto first = create_unique_folder(dir.path(), "scratch-");
  auto second = create_unique_folder(dir.path(), "scratch-");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->filename().string().starts_with("scratch-"));
  EXPECT_EQ(first->parent_path(), dir.path());
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_all);
  auto missing = create_unique_folder(dir / "absent", "scratch-");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace ornel

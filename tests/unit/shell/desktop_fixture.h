// A desktop process on the fake host for tests: the managed states, a hooks record, private
// application-data and temporary folders, and a development editor on a loopback server (so
// that the editor host answers quickly; ORNEL_OFFLINE_TEST makes it unreachable).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/app.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_address.h"
#include "shell/states.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel::testing {

// The editor host of the whole test process: a loopback socket that completes handshakes
// (the probe sends nothing), drained by every test. Its address is fixed on first use, so
// the environment is set before any test runs.
class TestEditorListener {
 public:
  TestEditorListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    (void)::listen(m_fd, 128);
    socklen_t len = sizeof a;
    (void)::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ::setenv("ORNEL_EDITOR", "dev", 1);
    ::setenv("ORNEL_DEV_EDITOR_ORIGIN", origin.c_str(), 1);
  }
  // Closes the connections the probes left waiting.
  void drain() const {
    for (;;) {
      const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) return;
      ::close(c);
    }
  }

 private:
  int m_fd = -1;
};

inline const TestEditorListener& test_editor() {
  static const TestEditorListener listener;
  return listener;
}
inline const bool kTestEditorReady = (test_editor(), true);

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() {
    test_editor().drain();
    for (const char* name : {"XDG_CONFIG_HOME", "TMPDIR"}) {
      const char* v = std::getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    std::filesystem::create_directories(m_dir / "tmp");
    ::unsetenv("ORNEL_OFFLINE_TEST");
    ::unsetenv("ORNEL_HTTPS_LOG");
  }
  ~DesktopTest() override {
    if (m_host) m_host->run_pending();
    test_editor().drain();
    ::unsetenv("ORNEL_OFFLINE_TEST");
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  FakeHost& make_host(DesktopHooks hooks = {}, host::AppBuilder builder = {}) {
    host::AppSpec spec = builder.release();
    register_desktop_states(*spec.states);
    spec.states->manage(std::make_shared<DesktopHooks>(std::move(hooks)));
    m_host = std::make_unique<FakeHost>(std::move(spec));
    return *m_host;
  }

  // Runs the main thread until the window's start thread has navigated it.
  bool wait_navigated(const std::string& label, std::size_t count = 1) {
    return m_host->run_until([&] {
      FakeWindow* w = m_host->fake_window(label);
      return w != nullptr && w->navigations().size() >= count;
    });
  }

  const std::filesystem::path& data_dir() const { return m_data; }
  TempDir m_dir;
  std::filesystem::path m_data = m_dir / "config" / app_context().identifier;
  std::unique_ptr<FakeHost> m_host;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

}  // namespace ornel::testing

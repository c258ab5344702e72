/*
 * Tests how connectivity is determined from the system's network level and an optional probe, and
 * how each result is passed on to open windows. `determine_connectivity` is checked on its own;
 * `apply_connectivity` is run off the main thread on a `FakeHost`, as in the program. Connectivity
 * is kept in process-wide state (`connectivity_snapshot`), so the fixture resets it before and
 * after each test. That way the first apply in a test always counts as a change.
 */
#include "shell/connectivity.h"

#include <gtest/gtest.h>

#include <future>

#include "shell/editor_address.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using platform::NetworkLevel;
using testing::DesktopTest;
using testing::FakeHost;

// An unknown level, or any level below `Full`, means offline with the source set to system, and
// the probe is never called. Only `Full` asks the probe, whose answer then decides the state with
// the source set to probe.
TEST(Connectivity, OnlyFullAccessAsksTheProbe) {
  struct Case {
    std::optional<NetworkLevel> level;
    bool probe;
    ConnectivityState expected;
  };
  const ConnectivityState offline_system{false, ConnectivitySource::System};
  for (const Case& c :
       {Case{std::nullopt, true, offline_system}, Case{NetworkLevel::None, true, offline_system},
        Case{NetworkLevel::Local, true, offline_system},
        Case{NetworkLevel::Limited, true, offline_system},
        Case{NetworkLevel::Portal, true, offline_system},
        Case{NetworkLevel::Full, true, {true, ConnectivitySource::Probe}},
        Case{NetworkLevel::Full, false, {false, ConnectivitySource::Probe}}}) {
    int probes = 0;
    const auto state = determine_connectivity(c.level, [&] {
      ++probes;
      return c.probe;
    });
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ(probes, c.level == NetworkLevel::Full ? 1 : 0);
  }
  // The JSON that pages receive carries the online flag and the source name in lowercase.
  EXPECT_EQ(connectivity_json({true, ConnectivitySource::Probe}),
            "{\"online\":true,\"source\":\"probe\"}");
}

class ConnectivityMonitor : public DesktopTest {
 protected:
  ConnectivityMonitor() { reset_connectivity_for_tests(); }
  ~ConnectivityMonitor() override { reset_connectivity_for_tests(); }

  // The check's second half runs off the main thread, as it does in the program.
  void apply(FakeHost& host, ConnectivityState state) {
    // Runs the apply on another thread, then pumps the main thread until that thread finishes.
    // `run_pending` then runs whatever it posted, so scripts and navigations can be checked right
    // after.
    auto done = std::async(std::launch::async, [&host, state] { apply_connectivity(host, state); });
    ASSERT_TRUE(host.run_until(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    host.run_pending();
  }
  // Counts only connectivity pushes, recognised by their guarded call prefix, so other scripts run
  // in the window do not affect the count.
  static std::size_t pushes(testing::FakeWindow& w) {
    return static_cast<std::size_t>(
        std::count_if(w.scripts().begin(), w.scripts().end(), [](const std::string& s) {
          return s.starts_with("window.__ornelConnectivity && window.__ornelConnectivity(");
        }));
  }
};

TEST_F(ConnectivityMonitor, ChangesArePushedAndGoingOnlineBringsOfflinePagesBack) {
  FakeHost& host = make_host();
  for (const std::string label : {"editor-0", "editor-1", "preferenze"}) {
    host::WindowOptions o;
    o.label = label;
    ASSERT_TRUE(host.create_window(o).has_value());
  }
  auto& offline_window = *host.fake_window("editor-0");
  auto& editor_window = *host.fake_window("editor-1");
  offline_window.set_url(offline_page_url());
  editor_window.set_url(editor_url());
  // Nothing is stored before the first apply.
  EXPECT_FALSE(connectivity_snapshot().has_value());

  // The first answer always counts as a change.
  apply(host, {false, ConnectivitySource::System});
  EXPECT_EQ(pushes(offline_window), 1u);
  EXPECT_EQ(offline_window.scripts().back(),
            "window.__ornelConnectivity && "
            "window.__ornelConnectivity({\"online\":false,\"source\":\"system\"});");
  // The preferences window gets no push; only the two editor windows receive one.
  EXPECT_EQ(pushes(*host.fake_window("preferenze")), 0u);
  EXPECT_TRUE(offline_window.navigations().empty()) << "going offline navigates nothing";

  // The same answer from another source is stored but told to nobody.
  apply(host, {false, ConnectivitySource::Probe});
  EXPECT_EQ(pushes(offline_window), 1u);
  // The stored state takes the new source, even though no window is told about it.
  EXPECT_EQ(connectivity_snapshot(), (ConnectivityState{false, ConnectivitySource::Probe}));

  apply(host, {true, ConnectivitySource::Probe});
  // Going online is a change, so both editor windows receive a second push.
  EXPECT_EQ(pushes(offline_window), 2u);
  EXPECT_EQ(pushes(editor_window), 2u);
  // Only the window that shows the offline page is sent back to the editor URL.
  EXPECT_EQ(offline_window.navigations(), std::vector<std::string>{editor_url()});
  EXPECT_TRUE(editor_window.navigations().empty()) << "a window on the editor is not reloaded";
}

}  // namespace
}  // namespace ornel

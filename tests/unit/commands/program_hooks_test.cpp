/*
 * Tests that an exit request saves the editor window's geometry only once. Only the real
 * save_window_geometry hook is installed. The first exit writes the window's current position to
 * finestra.json in the data folder, and a later exit leaves that file as it was.
 */
#include "commands/desktop_program.h"

#include <gtest/gtest.h>

#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "shell/settings.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

const host::Monitor kMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

class ProgramHooks : public testing::DesktopTest {};

TEST_F(ProgramHooks, AnExitThatGoesThroughSavesTheCurrentWindowsGeometryThenNoMore) {
  DesktopHooks hooks;
  hooks.save_window_geometry = desktop_program_wiring().desktop_hooks.save_window_geometry;
  auto& host = make_host(std::move(hooks));
  host.set_monitors({kMonitor});
  const std::string label = open_editor_window(host, std::nullopt).value();
  ASSERT_TRUE(wait_navigated(label));
  testing::FakeWindow* w = host.fake_window(label);
  // Sets the outer position and fires a MovedEvent, so the window's position and the move
  // notification report the same x.
  auto move_to = [&](std::int32_t x) {
    (void)w->set_outer_position({x, 50});
    w->fire(host::MovedEvent{{x, 50}});
  };
  move_to(70);
  host::RunEvent request = host::ExitRequestedEvent{0};
  on_run_event(host, request);
  const auto geometry = data_dir() / "finestra.json";
  const auto saved = read_window_geometry(geometry);
  ASSERT_TRUE(saved.has_value()) << "the exit saved no geometry";
  EXPECT_EQ(saved->bounds.x, 70);

  move_to(90);
  on_run_event(host, request);
  // The window is now at 90, but the file still holds 70, because only the first exit request
  // saved geometry.
  EXPECT_EQ(read_window_geometry(geometry)->bounds.x, 70);
}

}  // namespace
}  // namespace ornel::commands

/*
 * Tests for the desktop state registry. register_desktop_states adds thirteen shared states in a
 * fixed order with their starting values. forget_window_states clears what a destroyed window
 * leaves behind, and document_entry reads a window's document without failing on a poisoned lock.
 * PreviewTemp shows that a TempFile deletes its file when replaced or destroyed.
 */
#include "shell/states.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

TEST(States, RegisteredEmptyInOrder) {
  StateRegistry reg;
  register_desktop_states(reg);
  // Thirteen states, with Documents first and Host last; startup adds the hooks, for fourteen.
  EXPECT_EQ(reg.order().size(), 13u);
  EXPECT_EQ(reg.order().front(), std::type_index(typeid(Documents)));
  EXPECT_EQ(reg.order().back(), std::type_index(typeid(Host)));
  // The starting values are: close guard off, notify on, and geometry saving running.
  EXPECT_FALSE(*reg.find<WindowCloseState>()->guard.lock_anyway());
  EXPECT_TRUE(reg.find<ReceivedPdfs>()->notify.load());
  EXPECT_FALSE(reg.find<WindowPlacements>()->geometry_saving_stopped.load());
}

TEST(States, MissingStatesMeanNothingToDo) {
  StateRegistry mcp_mode;  // the MCP process registers none of the desktop states
  // A registry without the desktop states reads as having no document and forgets nothing.
  EXPECT_FALSE(window_has_document(mcp_mode, "editor-1"));
  EXPECT_NO_THROW(forget_window_states(mcp_mode, "editor-1"));
}

TEST(States, DestroyedWindowLeavesOnlyWhatIsKept) {
  StateRegistry reg;
  register_desktop_states(reg);
  (**reg.find<Documents>()->windows.lock())["editor-1"].path = "/a.pdf";
  (**reg.find<Menus>()->windows.lock())["editor-1"].has_document = true;
  (**reg.find<PageReplies>()->replies.lock())[{"editor-1", "k"}] = "v";
  (**reg.find<WindowCloseState>()->closing.lock()).insert("editor-1");
  (**reg.find<Updates>()->data.lock()).window_builds["editor-1"] = "b1";
  (**reg.find<WindowPlacements>()->placements.lock())["editor-1"] = Placement{};

  EXPECT_TRUE(window_has_document(reg, "editor-1"));
  EXPECT_EQ(document_entry(*reg.find<Documents>(), "editor-1")->path, std::filesystem::path("/a.pdf"));

  // The window's entries in Documents, Menus, Updates and WindowPlacements go; page replies and
  // the closing set keep theirs.
  forget_window_states(reg, "editor-1");
  EXPECT_EQ(document_entry(*reg.find<Documents>(), "editor-1"), std::nullopt);
  EXPECT_FALSE(window_has_document(reg, "editor-1"));
  EXPECT_TRUE((**reg.find<Updates>()->data.lock()).window_builds.empty());
  EXPECT_TRUE((**reg.find<WindowPlacements>()->placements.lock()).empty());
  EXPECT_EQ((**reg.find<PageReplies>()->replies.lock()).size(), 1u);
  EXPECT_EQ((**reg.find<WindowCloseState>()->closing.lock()).size(), 1u);
}

TEST(States, PoisonedDocumentsReadAsNoEntry) {
  Documents docs;
  (**docs.windows.lock())["editor-1"] = DocumentEntry{};
  // The guard is destroyed while the exception unwinds, which the test relies on to poison the
  // lock.
  try {
    auto g = docs.windows.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // A poisoned lock reads as no entry, even though an entry was stored.
  EXPECT_EQ(document_entry(docs, "editor-1"), std::nullopt);
}

TEST(States, TempFileIsDeletedWhenReplaced) {
  testing::TempDir dir;
  const auto a = dir.write("a.html", "a");
  const auto b = dir.write("b.html", "b");
  {
    PreviewTemp preview;
    **preview.file.lock() = TempFile(a);
    **preview.file.lock() = TempFile(b);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
  }
  // Leaving the scope destroys the PreviewTemp, which deletes b.
  EXPECT_FALSE(std::filesystem::exists(b));
}

}  // namespace
}  // namespace ornel

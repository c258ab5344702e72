// The editor window's menus and shortcuts under Xvfb, against the editor double: menu items
// read and clicked over AT-SPI, keys typed with XTest into the real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "atspi_menus.h"
#include "desktop_e2e_support.h"
#include "support/temp_dir.h"

// Last: Xlib's macros would otherwise rename names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::AtspiItem;
using testing::AtspiMenus;
using testing::DesktopProgram;
using testing::EditorDouble;
using testing::TempDir;

namespace fs = std::filesystem;

// Presses the keys in order and releases them in reverse, over the screen's centre (where
// the window is).
bool press_chord(const std::vector<std::string>& keys) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  XTestFakeMotionEvent(display, screen, DisplayWidth(display, screen) / 2,
                       DisplayHeight(display, screen) / 2, 0);
  std::vector<KeyCode> codes;
  for (const std::string& key : keys) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    if (code == 0) {
      XCloseDisplay(display);
      return false;
    }
    codes.push_back(code);
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(display, c, True, 0);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(display, *it, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

std::size_t count(const EditorDouble& editor, const std::function<bool(const Json&)>& match) {
  std::size_t n = 0;
  for (const Json& r : editor.reports()) n += match(r) ? 1u : 0u;
  return n;
}

std::function<bool(const Json&)> command(std::string id) {
  return
      [id](const Json& r) { return r.value("event", "") == "command" && r.value("id", "") == id; };
}

class EditorMenus : public ::testing::Test {
 protected:
  ~EditorMenus() override {
    if (m_pid > 0) DesktopProgram::stop(m_pid);
  }
  // Starts the program on the double and waits for the editor page.
  void start(const std::vector<std::string>& args = {}) {
    m_pid = m_program.start(args);
    ASSERT_TRUE(m_editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  }
  std::optional<Json> run(Json action) {
    auto result = m_editor.run(std::move(action), 20s);
    EXPECT_TRUE(result.has_value());
    if (result) {
      EXPECT_TRUE(result->value("ok", false)) << result->dump();
    }
    return result;
  }
  // The page reports an open document (dirty when asked), as the editor does.
  void report_document(bool dirty) {
    run({{"action", "invoke"},
         {"cmd", "update_menu"},
         {"args", {{"hasDoc", true}, {"isDirty", dirty}, {"canUndo", false}, {"canRedo", false}}}});
  }

  TempDir m_dir;
  EditorDouble m_editor;
  DesktopProgram m_program{m_dir / "home", m_editor.origin()};
  pid_t m_pid = -1;
};

TEST_F(EditorMenus, TitleShowsInTheWindowMenuAndZoomRunsFromTheMenuAndFromThePage) {
  start();
  run({{"action", "invoke"},
       {"cmd", "set_window_title"},
       {"args", {{"title", "Ornel PDF - relazione.pdf"}}}});
  AtspiMenus menus(m_pid);
  std::optional<std::vector<AtspiItem>> window_menu;
  for (int i = 0; i < 50; ++i) {
    window_menu = menus.items({"Finestra"}, 20s);
    ASSERT_TRUE(window_menu.has_value()) << "no menu bar over AT-SPI";
    if (window_menu->size() >= 2 && (*window_menu)[1].name == "1 relazione.pdf") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(window_menu->size(), 2u);
  EXPECT_EQ((*window_menu)[0].name, "Console MCP…");
  EXPECT_EQ((*window_menu)[1].name, "1 relazione.pdf");
  EXPECT_TRUE((*window_menu)[1].checked);
  // A click on a check item leaves its mark to the program: the window's own entry stays
  // checked, the pages panel stays unchecked until the page reports it shown.
  ASSERT_TRUE(menus.click({"Finestra", "1 relazione.pdf"}, 20s));
  ASSERT_TRUE(menus.click({"Visualizza", "Pannello pagine"}, 20s));
  ASSERT_TRUE(m_editor.wait_report(command("view.toggleLeftPane"), 20s).has_value());
  EXPECT_TRUE(menus.items({"Finestra"}, 20s).value().at(1).checked);
  const auto view_menu = menus.items({"Visualizza"}, 20s).value();
  const auto pages = std::find_if(view_menu.begin(), view_menu.end(),
                                  [](const AtspiItem& i) { return i.name == "Pannello pagine"; });
  ASSERT_NE(pages, view_menu.end());
  EXPECT_FALSE(pages->checked);

  // View > Zoom in, then the same command from the page: both reach the page's zoom, and
  // the zoom the page reports lands in vista.json.
  report_document(false);
  ASSERT_TRUE(menus.click({"Visualizza", "Zoom avanti"}, 20s));
  const auto first = m_editor.wait_report(
      [](const Json& r) { return r.value("event", "") == "zoom" && r.value("percent", 0) == 110; },
      20s);
  ASSERT_TRUE(first.has_value()) << "the menu item did not reach the page";
  run({{"action", "invoke"}, {"cmd", "run_menu_command"}, {"args", {{"id", "view.zoomIn"}}}});
  const auto second = m_editor.wait_report(
      [](const Json& r) { return r.value("event", "") == "zoom" && r.value("percent", 0) == 120; },
      20s);
  ASSERT_TRUE(second.has_value()) << "run_menu_command did not reach the page";
  // The double's reports travel one request each and may arrive in any order.
  for (int i = 0; i < 50 && count(m_editor, command("view.zoomIn")) < 2; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(count(m_editor, command("view.zoomIn")), 2u);
  const fs::path vista = m_program.data_dir() / "vista.json";
  std::string text;
  for (int i = 0; i < 50 && text.find("120") == std::string::npos; ++i) {
    std::ifstream in(vista);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(text.find("\"percent\": 120"), std::string::npos) << text;
}

TEST_F(EditorMenus, KeysReachThePageFirstAndAShortcutRunsOnce) {
  start();
  report_document(true);
  // The field's value once it is `want`, or as it is after 5 s.
  auto field_value = [this](const std::string& want) {
    std::string v;
    for (int i = 0; i < 50 && v != want; ++i) {
      const auto read =
          run({{"action", "eval"}, {"code", "document.getElementById('ornel-test-text').value"}});
      v = read ? read->value("value", "") : "";
      std::this_thread::sleep_for(100ms);
    }
    return v;
  };
  // A text field of the page: Ctrl+C, then Ctrl+V at its end.
  run({{"action", "eval"},
       {"code",
        "var t = document.getElementById('ornel-test-text'); t.value = 'copia'; t.focus(); "
        "t.select(); document.activeElement === t"}});
  ASSERT_TRUE(press_chord({"Control_L", "c"}));
  ASSERT_TRUE(m_editor
                  .wait_report(
                      [](const Json& r) {
                        return r.value("event", "") == "key" && r.value("key", "") == "c";
                      },
                      10s)
                  .has_value())
      << "the page did not see Ctrl+C";
  run({{"action", "eval"},
       {"code",
        "var t = document.getElementById('ornel-test-text'); "
        "t.setSelectionRange(t.value.length, t.value.length); true"}});
  ASSERT_TRUE(press_chord({"Control_L", "v"}));
  EXPECT_EQ(field_value("copiacopia"), "copiacopia");
  EXPECT_EQ(count(m_editor, command("edit.copy")), 0u);

  // Edit > Cut and Edit > Paste chosen from the menu run the same editing on the field.
  run({{"action", "eval"}, {"code", "document.getElementById('ornel-test-text').select(); true"}});
  AtspiMenus menus(m_pid);
  ASSERT_TRUE(menus.click({"Modifica", "Taglia"}, 20s));
  EXPECT_EQ(field_value(""), "");
  ASSERT_TRUE(menus.click({"Modifica", "Incolla"}, 20s));
  EXPECT_EQ(field_value("copiacopia"), "copiacopia");
  EXPECT_EQ(count(m_editor, command("edit.cut")), 0u);

  // Ctrl+S: the page forwards it to the shell, and the menu's accelerator stays quiet.
  run({{"action", "eval"}, {"code", "document.activeElement.blur(); true"}});
  ASSERT_TRUE(press_chord({"Control_L", "s"}));
  ASSERT_TRUE(m_editor.wait_report(command("file.save"), 10s).has_value());
  // Ctrl+F: the page leaves it, the menu's accelerator runs "edit.find".
  ASSERT_TRUE(press_chord({"Control_L", "f"}));
  ASSERT_TRUE(m_editor
                  .wait_report(
                      [](const Json& r) {
                        return r.value("event", "") == "nav" && r.value("call", "") == "find";
                      },
                      10s)
                  .has_value());
  std::this_thread::sleep_for(1500ms);  // a second run would have arrived by now
  EXPECT_EQ(count(m_editor, command("file.save")), 1u);
  EXPECT_EQ(count(m_editor,
                  [](const Json& r) {
                    return r.value("event", "") == "nav" && r.value("call", "") == "find";
                  }),
            1u);
}

TEST_F(EditorMenus, ARecentDocumentOpensFromTheFileMenu) {
  const fs::path file = m_dir / "gamma.pdf";
  const std::string bytes = testing::pdf_like(20 * 1024, 7);
  {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  fs::create_directories(m_program.data_dir());
  {
    Json list = Json::array({{{"kind", "local"}, {"id", file.string()}, {"name", "gamma.pdf"}}});
    std::ofstream(m_program.data_dir() / "recenti.json") << list.dump(2);
  }
  start();
  AtspiMenus menus(m_pid);
  const auto recent = menus.items({"File", "Recenti"}, 20s);
  ASSERT_TRUE(recent.has_value());
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].name, "1 gamma.pdf");
  ASSERT_TRUE(menus.click({"File", "Recenti", "1 gamma.pdf"}, 20s));
  const std::string hash = testing::sha256_hex(bytes);
  EXPECT_TRUE(m_editor
                  .wait_report(
                      [&](const Json& r) {
                        return r.value("event", "") == "file" &&
                               r.value("name", "") == "gamma.pdf" && r.value("sha256", "") == hash;
                      },
                      30s)
                  .has_value());
}

}  // namespace
}  // namespace ornel

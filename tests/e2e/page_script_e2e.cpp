// The editor page script in the real webview under Xvfb, against the editor double: its blocks
// are installed once although the script runs again after the load, the console capture
// survives the editor silencing the console, the go-to-page prompt answers real keys, and a
// download card keeps its place and size with a long name.
#include <gtest/gtest.h>

#include <thread>

#include "desktop_e2e_support.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::EditorDouble;
using testing::TempDir;

// Each test starts a fresh program whose home is inside the temporary directory and whose editor
// is the double, then waits up to 60 seconds for the page's "loaded" report.
class PageScript : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pid = m_program.start({});
    ASSERT_TRUE(m_editor.wait_report(EditorDouble::event("loaded"), 60s).has_value())
        << "the editor page never loaded";
  }
  void TearDown() override { DesktopProgram::stop(m_pid); }

  // Evaluates `code` in the page; its value is a JSON text.
  Json eval(const std::string& code) {
    // Every failure path returns an empty object: no reply, a value that is not a string, or text
    // that is not JSON. Callers' value() defaults then decide the outcome. A reply without ok is
    // reported but still parsed.
    const auto result = m_editor.run({{"action", "eval"}, {"code", code}}, 30s);
    if (!result) return Json::object();
    EXPECT_TRUE(result->value("ok", false)) << result->dump();
    const auto value = result->find("value");
    if (value == result->end() || !value->is_string()) return Json::object();
    Json parsed = Json::parse(value->get<std::string>(), nullptr, false);
    return parsed.is_discarded() ? Json::object() : parsed;
  }

  // Members are initialized in declaration order, so m_dir and m_editor must stay above m_program,
  // which is built from both.
  TempDir m_dir;
  EditorDouble m_editor;
  DesktopProgram m_program{m_dir / "home", m_editor.origin()};
  pid_t m_pid = -1;
};

TEST_F(PageScript, BlocksAreInstalledOnceAndTheConsoleIsCaptured) {
  // Logs once, then replaces console.log and logs through console.info. Each captured line loses
  // everything up to its first space, leaving the level and the text, e.g. "LOG e2e-mark {"a":1}".
  const Json got = eval(R"JS((function () {
    console.log("e2e-mark", { a: 1 });
    console.log = function () {};
    console.info("after-silence");
    var lines = window.__ornelConsoleText().split("\n").filter(function (l) {
      return /e2e-mark|after-silence/.test(l);
    }).map(function (l) { return l.slice(l.indexOf(" ") + 1); });
    return JSON.stringify({
      lines: lines,
      functions: [typeof window.__ornelNav, typeof window.__ornelDownloadNotice, typeof window.__ornelPanelsFit,
                  typeof window.__ornelZoomOnOpen, typeof window.__ornelAppUpdateCheck],
      flags: [window.__ornelConsoleWired, window.__ornelNavWired, window.__ornelZoomWired, window.__ornelCompactWired],
    });
  })())JS");
  EXPECT_EQ(got.value("lines", Json()), (Json{"LOG e2e-mark {\"a\":1}", "INFO after-silence"})) << got.dump();
  // __ornelNav is an object with methods; the other four are plain functions.
  EXPECT_EQ(got.value("functions", Json()),
            (Json{"object", "function", "function", "function", "function"}));
  EXPECT_EQ(got.value("flags", Json()), (Json{true, true, true, true}));
}

TEST_F(PageScript, GoToPromptTakesRealKeysAndRefusesAPageOutsideTheDocument) {
  // Five tall pages and a page indicator in the status bar, as the editor shows them.
  const Json shown = eval(R"JS((function () {
    for (var i = 1; i <= 5; i++) {
      var page = document.createElement("div");
      page.setAttribute("data-page-content", "");
      page.style.height = "1500px";
      page.textContent = "page " + i;
      document.body.appendChild(page);
    }
    var indicator = document.createElement("span");
    indicator.style.cssText = "position:fixed;bottom:8px;left:8px;";
    indicator.textContent = "2 / 5";
    document.body.appendChild(indicator);
    var ok = window.__ornelNav.goTo(4);
    var fourth = document.querySelectorAll("[data-page-content]")[3];
    return JSON.stringify({ ok: ok, top: Math.round(fourth.getBoundingClientRect().top), state: window.__ornelNav.state() });
  })())JS");
  EXPECT_TRUE(shown.value("ok", false)) << shown.dump();
  // goTo(4) must bring the fourth 1500px page exactly to the viewport top, and the back list then
  // holds the page the indicator showed, 2.
  EXPECT_EQ(shown.value("top", -1), 0) << "the page scrolled to the top";
  EXPECT_EQ(shown["state"]["back"], Json::array({2}));

  const Json opened = eval(R"JS((function () {
    window.__ornelNav.prompt({ title: "Vai alla pagina", label: "Pagina (1-{n})", cancel: "Annulla", ok: "Vai" });
    var field = document.querySelector("#ornel-goto input");
    return JSON.stringify({ focused: document.activeElement === field, value: field.value,
                            label: document.querySelector("#ornel-goto label").textContent });
  })())JS");
  EXPECT_TRUE(opened.value("focused", false)) << opened.dump();
  // The {n} placeholder in the label is replaced by the page count, 5.
  EXPECT_EQ(opened.value("label", ""), "Pagina (1-5)");

  // The field's text is selected: typing 9 replaces it, and Return refuses it.
  const std::string state_js = R"JS(JSON.stringify({
      open: !!document.getElementById("ornel-goto"),
      value: (document.querySelector("#ornel-goto input") || {}).value || null,
      border: document.querySelector("#ornel-goto input") ? getComputedStyle(document.querySelector("#ornel-goto input")).borderTopColor : null }))JS";
  Json state = Json::object();
  // Up to 20 polls 100ms apart. The key is pressed again on attempts 0, 5, 10 and 15 in case a
  // press was lost before the field had focus.
  for (int attempt = 0; attempt < 20 && state.value("value", Json()) != "9"; ++attempt) {
    if (attempt % 5 == 0) {
      ASSERT_TRUE(testing::press_key_at_centre("9"));
    }
    std::this_thread::sleep_for(100ms);
    state = eval(state_js);
  }
  ASSERT_EQ(state.value("value", Json()), "9") << state.dump();
  // 9 is outside 1-5, so Return must leave the prompt open and turn its field border red. The loop
  // polls until the computed colour matches.
  ASSERT_TRUE(testing::press_key_at_centre("Return"));
  for (int attempt = 0; attempt < 20 && state.value("border", "") != "rgb(198, 40, 40)"; ++attempt) {
    std::this_thread::sleep_for(100ms);
    state = eval(state_js);
  }
  EXPECT_TRUE(state.value("open", false)) << state.dump();
  EXPECT_EQ(state.value("border", ""), "rgb(198, 40, 40)");

  ASSERT_TRUE(testing::press_key_at_centre("Escape"));
  // state still holds open=true from the last poll, so the loop runs until Escape has removed the
  // prompt.
  for (int attempt = 0; attempt < 20 && state.value("open", true); ++attempt) {
    std::this_thread::sleep_for(100ms);
    state = eval(state_js);
  }
  EXPECT_FALSE(state.value("open", true)) << state.dump();
  // After the refused 9 and the Escape, the state still reports page 2 of 5, as the indicator
  // shows.
  EXPECT_EQ(eval("JSON.stringify(window.__ornelNav.state().page)"), (Json{{"page", 2}, {"count", 5}}));
}

TEST_F(PageScript, DownloadCardKeepsItsPlaceWithALongNameAndGoesOnOpen) {
  // Array(200).join repeats the fragment 199 times, giving a name far wider than the card. The
  // card must stay 16px from the right and 48px from the bottom and at most 380px wide. The link
  // must be cut on one line under 40px tall. Clicking it must leave no status card.
  const Json card = eval(R"JS((function () {
    window.__ornelDownloadNotice({ ok: true, name: new Array(200).join("very-long-name-") + ".pdf", path: "/nowhere/x.pdf",
      texts: { done: "Download completato", failed: "Download non riuscito", close: "Chiudi", open: "Apri",
               reveal: "Mostra nella cartella" } });
    var stack = document.getElementById("ornel-download-stack");
    var box = stack.getBoundingClientRect();
    var link = stack.querySelector("a");
    var result = { right: Math.round(innerWidth - box.right), bottom: Math.round(innerHeight - box.bottom),
                   width: Math.round(box.width), cut: link.scrollWidth > link.clientWidth,
                   oneLine: link.getBoundingClientRect().height < 40 };
    link.click();
    result.after = stack.querySelectorAll("[role=status]").length;
    return JSON.stringify(result);
  })())JS");
  EXPECT_EQ(card.value("right", -1), 16) << card.dump();
  EXPECT_EQ(card.value("bottom", -1), 48);
  EXPECT_LE(card.value("width", 1000), 380);
  EXPECT_TRUE(card.value("cut", false));
  EXPECT_TRUE(card.value("oneLine", false));
  EXPECT_EQ(card.value("after", -1), 0);
}

}  // namespace
}  // namespace ornel

// The context-menu command: its submenu, titles in five languages, the enumerator, where it
// finds the desktop program and the argument lists it starts it with.
#include <gtest/gtest.h>

#include "com/text.h"
#include "ctxmenu/desktop_exe.h"
#include "ctxmenu/menu_command.h"
#include "ctxmenu/ui_language.h"
#include "frontend/module_loader.h"
#include "lib/module.h"
#include "shellext_test_support.h"

namespace ornel::shellext {
namespace {

namespace fs = std::filesystem;
using namespace ornel::com;
using testing::log_messages;
using testing::SelectionItem;
using testing::TestSelection;

// Converts a callee-allocated wide string to UTF-8 and frees it with CoTaskMemFree. A null pointer
// becomes "<null>", so a missing string shows up in the failure message.
std::string take(LPWSTR text) {
  std::string out = text == nullptr ? std::string("<null>") : *utf16_to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

// Pulls one item at a time until Next answers anything but S_OK, so both the end (S_FALSE) and an
// error stop the list. It starts from the enumerator's current cursor, not from the beginning.
std::vector<ComPtr<IExplorerCommand>> all(IEnumExplorerCommand* e) {
  std::vector<ComPtr<IExplorerCommand>> out;
  for (;;) {
    ComPtr<IExplorerCommand> c;
    ULONG fetched = 0;
    if (e->Next(1, c.put(), &fetched) != S_OK) break;
    out.push_back(c);
  }
  return out;
}

// Each test gets a root command and one enumeration of its submenu, both made through the exported
// entry point. The log is then cleared, so tests see only their own lines.
class MenuCommand : public testing::ShellextTest {
 protected:
  void SetUp() override {
    ShellextTest::SetUp();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(&kMenuCommandClsid, &IClassFactory::iid, factory.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, &IExplorerCommand::iid, root.put_void()), S_OK);
    ASSERT_EQ(root->EnumSubCommands(items.put()), S_OK);
    testing::clear_log();
  }
  // The enumerator and the root are dropped before the base fixture's TearDown runs, so nothing
  // made here is still alive then.
  void TearDown() override {
    items.reset();
    root.reset();
    ShellextTest::TearDown();
  }
  ComPtr<IExplorerCommand> root;
  ComPtr<IEnumExplorerCommand> items;
};

// The root has a fixed English title and no tooltip. Its canonical name is the class CLSID, it is
// enabled and it has subcommands. Invoking it does nothing and returns S_OK.
TEST_F(MenuCommand, Root) {
  LPWSTR text = nullptr;
  ASSERT_EQ(root->GetTitle(nullptr, &text), S_OK);
  EXPECT_EQ(take(text), "Ornel Desktop");
  EXPECT_EQ(root->GetToolTip(nullptr, &text), E_NOTIMPL);
  GUID name{};
  ASSERT_EQ(root->GetCanonicalName(&name), S_OK);
  EXPECT_EQ(name, kMenuCommandClsid);
  EXPECT_EQ(guid_text(name), "5F3B7A92-6C14-4D8E-B2A7-0D9E4C1F8A53");
  // 99 is a sentinel, so a missing write would be seen.
  EXPCMDSTATE state = 99;
  ASSERT_EQ(root->GetState(nullptr, 0, &state), S_OK);
  EXPECT_EQ(state, ECS_ENABLED);
  EXPCMDFLAGS flags = 99;
  ASSERT_EQ(root->GetFlags(&flags), S_OK);
  EXPECT_EQ(flags, ECF_HASSUBCOMMANDS);
  EXPECT_EQ(root->Invoke(nullptr, nullptr), S_OK);
}

TEST_F(MenuCommand, SubmenuItems) {
  // LANGUAGE=it selects the Italian titles.
  testing::EnvGuard lang("LANGUAGE", "it");
  const auto list = all(items.get());
  ASSERT_EQ(list.size(), 6u);
  // Six entries: open, print, separator, online, separator, about. An empty string marks where a
  // separator is expected.
  const std::vector<std::string> titles = {"Apri",       "Stampa...", "",
                                           "Ornel... ↗", "",          "Informazioni..."};
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const bool separator = titles[i].empty();
    LPWSTR text = nullptr;
    if (separator) {
      EXPECT_EQ(list[i]->GetTitle(nullptr, &text), E_NOTIMPL);
    } else {
      ASSERT_EQ(list[i]->GetTitle(nullptr, &text), S_OK);
      EXPECT_EQ(take(text), titles[i]);
    }
    EXPCMDFLAGS flags = 99;
    ASSERT_EQ(list[i]->GetFlags(&flags), S_OK);
    // Separators carry ECF_ISSEPARATOR; every other item carries ECF_DEFAULT.
    EXPECT_EQ(flags, separator ? ECF_ISSEPARATOR : ECF_DEFAULT);
    EXPECT_EQ(list[i]->GetIcon(nullptr, &text), E_NOTIMPL);
    EXPECT_EQ(list[i]->GetToolTip(nullptr, &text), E_NOTIMPL);
    // name is primed with a non-null GUID so the write of GUID_NULL can be seen.
    GUID name = kMenuCommandClsid;
    ASSERT_EQ(list[i]->GetCanonicalName(&name), S_OK);
    EXPECT_EQ(name, GUID_NULL);
    EXPCMDSTATE state = 99;
    ASSERT_EQ(list[i]->GetState(nullptr, 1, &state), S_OK);
    EXPECT_EQ(state, ECS_ENABLED);
    ComPtr<IEnumExplorerCommand> sub;
    // Items have no submenu of their own, so EnumSubCommands answers E_FAIL.
    EXPECT_EQ(list[i]->EnumSubCommands(sub.put()), E_FAIL);
  }
  EXPECT_EQ(list[2]->Invoke(nullptr, nullptr), S_OK) << "a separator does nothing";
}

TEST(MenuTitles, FiveLanguages) {
  struct Case {
    const char* locale;
    std::vector<std::string> titles;  // open, print, online, about
  };
  const std::string online = "Ornel... ↗";
  // Only the language part of a locale counts: fr_CA gives French, and encodings are ignored.
  // pt_BR and C fall back to English. The online title is the same in every language.
  const std::vector<Case> cases = {
      {"it_IT.UTF-8", {"Apri", "Stampa...", online, "Informazioni..."}},
      {"en_GB.UTF-8", {"Open", "Print...", online, "About..."}},
      {"fr_CA", {"Ouvrir", "Imprimer...", online, "À propos..."}},
      {"de_CH.UTF-8", {"Öffnen", "Drucken...", online, "Info..."}},
      {"es", {"Abrir", "Imprimir...", online, "Acerca de..."}},
      {"pt_BR.UTF-8", {"Open", "Print...", online, "About..."}},
      {"C", {"Open", "Print...", online, "About..."}},
  };
  const std::array<MenuItemKind, 4> kinds = {MenuItemKind::Open, MenuItemKind::Print,
                                             MenuItemKind::Online, MenuItemKind::About};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // LANGUAGE and LC_ALL are cleared so that LC_MESSAGES alone decides.
    testing::EnvGuard language("LANGUAGE", std::nullopt);
    testing::EnvGuard all("LC_ALL", std::nullopt);
    testing::EnvGuard messages("LC_MESSAGES", std::string(c.locale));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      // Each item is built directly, without the class object, and its title is read at once.
      DesktopMenuItem* raw = new DesktopMenuItem(kinds[k]);
      auto item = ComPtr<IExplorerCommand>::adopt(raw);
      LPWSTR text = nullptr;
      ASSERT_EQ(item->GetTitle(nullptr, &text), S_OK);
      EXPECT_EQ(take(text), c.titles[k]);
    }
  }
}

TEST(MenuTitles, LanguageVariables) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    TitleLanguage expected;
  };
  // Precedence is LANGUAGE, then LC_ALL, LC_MESSAGES and LANG. "de:it" uses its first entry,
  // German. An empty value is skipped, so "" gives way to LC_ALL and an empty LC_MESSAGES gives
  // way to LANG. With nothing set the result is English, and "IT" shows that case is ignored.
  const std::vector<Case> cases = {
      {"de:it", "fr_FR", std::nullopt, std::nullopt, TitleLanguage::German},
      {"", "fr_FR", "it_IT", std::nullopt, TitleLanguage::French},
      {std::nullopt, std::nullopt, "es_ES", "it_IT", TitleLanguage::Spanish},
      {std::nullopt, std::nullopt, "", "it_IT.UTF-8", TitleLanguage::Italian},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, TitleLanguage::English},
      {"IT", std::nullopt, std::nullopt, std::nullopt, TitleLanguage::Italian},
  };
  for (const Case& c : cases) {
    // Each guard sets or clears its variable for this case only, using nullopt for a variable the
    // case leaves out.
    testing::EnvGuard a("LANGUAGE", c.language);
    testing::EnvGuard b("LC_ALL", c.lc_all);
    testing::EnvGuard d("LC_MESSAGES", c.lc_messages);
    testing::EnvGuard e("LANG", c.lang);
    EXPECT_EQ(user_title_language(), c.expected);
  }
}

TEST_F(MenuCommand, EnumeratorNextSkipResetClone) {
  std::array<IExplorerCommand*, 10> out{};
  ULONG fetched = 99;
  // Asking for 10 with 6 left yields 6 and S_FALSE; the caller owns each returned item.
  EXPECT_EQ(items->Next(10, out.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 6u);
  for (ULONG i = 0; i < fetched; ++i) out[i]->Release();
  // At the end, a further Next yields nothing and answers S_FALSE.
  EXPECT_EQ(items->Next(1, out.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // A request for zero items succeeds trivially.
  EXPECT_EQ(items->Next(0, out.data(), &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items->Next(1, nullptr, &fetched), E_POINTER);

  ASSERT_EQ(items->Reset(), S_OK);
  // fetched may be null when one item is asked for.
  ASSERT_EQ(items->Next(1, out.data(), nullptr), S_OK);
  LPWSTR text = nullptr;
  // LANGUAGE is set after the item was fetched, yet the title comes out English, so titles are
  // chosen when GetTitle is called.
  testing::EnvGuard lang("LANGUAGE", "en");
  ASSERT_EQ(out[0]->GetTitle(nullptr, &text), S_OK);
  EXPECT_EQ(take(text), "Open");
  out[0]->Release();

  ASSERT_EQ(items->Skip(3), S_OK);  // cursor at 4: the second separator
  ComPtr<IEnumExplorerCommand> clone;
  ASSERT_EQ(items->Clone(clone.put()), S_OK);
  // The clone starts at the original's cursor, 4, and returns items 4 and 5: the separator and
  // About.
  ASSERT_EQ(clone->Next(2, out.data(), &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPCMDFLAGS flags = 0;
  out[0]->GetFlags(&flags);
  EXPECT_EQ(flags, ECF_ISSEPARATOR);
  ASSERT_EQ(out[1]->GetTitle(nullptr, &text), S_OK);
  EXPECT_EQ(take(text), "About...");
  out[0]->Release();
  out[1]->Release();
  // The original cursor is still at 4, so two items remain.
  EXPECT_EQ(all(items.get()).size(), 2u) << "the clone has a cursor of its own";

  // Skipping past the end still succeeds, and a skip of 0xFFFFFFFF must not wrap the cursor back
  // into the list.
  ASSERT_EQ(items->Skip(100), S_OK);
  ASSERT_EQ(items->Skip(0xFFFFFFFFu), S_OK);
  EXPECT_EQ(items->Next(1, out.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// A new enumeration adds seven objects: the enumerator and its six items. A clone adds just one,
// so it reuses the items rather than copying them.
TEST_F(MenuCommand, ItemsAndEnumeratorAreCountedObjects) {
  const auto before = object_count();
  ComPtr<IEnumExplorerCommand> more;
  ASSERT_EQ(root->EnumSubCommands(more.put()), S_OK);
  EXPECT_EQ(object_count(), before + 7);
  ComPtr<IEnumExplorerCommand> clone;
  ASSERT_EQ(more->Clone(clone.put()), S_OK);
  EXPECT_EQ(object_count(), before + 8);
  clone.reset();
  more.reset();
  EXPECT_EQ(object_count(), before);
}

// Search order: beside the library, then one folder up, then absolute PATH entries.
TEST(DesktopExe, Candidates) {
  ornel::testing::TempDir dir;
  testing::EnvGuard path("PATH", (dir / "bin").string());
  const fs::path app = dir / "App";
  const fs::path module = app / "shellext" / "x.so";
  testing::write_stub_program(app / "ornel-desktop");
  EXPECT_EQ(find_desktop_exe(module), app / "ornel-desktop") << "one folder up";
  testing::write_stub_program(app / "shellext" / "ornel-desktop");
  EXPECT_EQ(find_desktop_exe(module), app / "shellext" / "ornel-desktop")
      << "beside the library first";

  // Neither the elsewhere folder nor its parent holds the program, and dir/bin is still empty.
  EXPECT_EQ(find_desktop_exe(dir / "elsewhere" / "x.so"), std::nullopt);
  testing::write_stub_program(dir / "bin" / "ornel-desktop");
  EXPECT_EQ(find_desktop_exe(dir / "elsewhere" / "x.so"), dir / "bin" / "ornel-desktop")
      << "then on PATH";
  {
    // The relative "bin" entry and the empty entry are both skipped.
    testing::EnvGuard relative("PATH", "bin:");
    EXPECT_EQ(find_desktop_exe(dir / "elsewhere" / "x.so"), std::nullopt)
        << "relative PATH entries are not used";
  }
  // A bare file name has no folder to search, so only PATH can supply the program.
  EXPECT_EQ(find_desktop_exe("x.so"), dir / "bin" / "ornel-desktop")
      << "a library without a folder";
}

// The path is passed unchanged as one element, with its spaces and quotes intact. Print prefixes
// --print, and Online and About ignore the path.
TEST(DesktopArguments, PerKind) {
  const std::string path = "/home/u/My Files/a \"b\".pdf";
  EXPECT_EQ(desktop_arguments(MenuItemKind::Open, path), (std::vector<std::string>{path}));
  EXPECT_EQ(desktop_arguments(MenuItemKind::Print, path),
            (std::vector<std::string>{"--print", path}));
  EXPECT_EQ(desktop_arguments(MenuItemKind::Online, ""), (std::vector<std::string>{"--online"}));
  EXPECT_EQ(desktop_arguments(MenuItemKind::About, ""), (std::vector<std::string>{"--about"}));
}

// The built library, loaded from an application folder with a stand-in desktop program one
// folder up, starting it as the shell's menu would.
class MenuLaunch : public testing::ShellextTest {
 protected:
  // The program file is placed one folder above the library copy, the copy is loaded from its
  // file, and the root and its six items are kept for the tests.
  void SetUp() override {
    ShellextTest::SetUp();
    stub = dir / "App" / "ornel-desktop";
    testing::write_stub_program(stub);
    auto loaded =
        frontend::ShellExtensionModule::load_file(testing::copy_library(dir / "App" / "shellext"));
    ASSERT_TRUE(loaded) << loaded.error();
    // The module is kept in an optional so TearDown can check it and drop it in order.
    module.emplace(std::move(*loaded));
    auto factory = module->factory(kMenuCommandClsid);
    ASSERT_TRUE(factory);
    ASSERT_EQ((*factory)->CreateInstance(nullptr, &IExplorerCommand::iid, root.put_void()), S_OK);
    ComPtr<IEnumExplorerCommand> e;
    ASSERT_EQ(root->EnumSubCommands(e.put()), S_OK);
    list = all(e.get());
    ASSERT_EQ(list.size(), 6u);
    testing::clear_log();
  }
  // Items and root are released first; then the loaded copy must allow unloading before it is
  // dropped.
  void TearDown() override {
    list.clear();
    root.reset();
    if (module) {
      EXPECT_TRUE(module->can_unload_now());
    }
    module.reset();
    ShellextTest::TearDown();
  }
  // Returns a non-owning pointer to the item at kind's index in kSubmenu, which must match the
  // enumeration order, or null if the kind is absent.
  IExplorerCommand* item(MenuItemKind kind) {
    for (std::size_t i = 0; i < kSubmenu.size(); ++i) {
      if (kSubmenu[i] == kind) return list[i].get();
    }
    return nullptr;
  }

  ornel::testing::TempDir dir;
  // As a member, this guard is set before SetUp and restored after TearDown, so only the library's
  // folders can supply the program.
  testing::EnvGuard no_path{"PATH", std::string("/nonexistent")};
  fs::path stub;
  std::optional<frontend::ShellExtensionModule> module;
  ComPtr<IExplorerCommand> root;
  std::vector<ComPtr<IExplorerCommand>> list;
};

TEST_F(MenuLaunch, OpenStartsOncePerFileInSelectionOrder) {
  // An item with no path sits between two files; it is skipped, so only two starts follow.
  auto selection = ComPtr<TestSelection>::adopt(
      new TestSelection({SelectionItem{"/docs/first.pdf"}, SelectionItem{std::nullopt},
                         SelectionItem{"/docs/second file.pdf"}}));
  EXPECT_EQ(item(MenuItemKind::Open)->Invoke(selection.get(), nullptr), S_OK);
  const auto launches = testing::wait_for_launches(stub, 2);
  ASSERT_EQ(launches.size(), 2u);
  // The two starts run concurrently; each carries one path.
  std::vector<std::vector<std::string>> expected = {{"/docs/first.pdf"}, {"/docs/second file.pdf"}};
  auto sorted = launches;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(MenuLaunch, PrintPassesThePathAsOneArgument) {
  // Quotes, an ampersand and $( ) would be split or expanded by a shell, so an exact match shows
  // the path was passed as one argument.
  const std::string path = "/home/u/My Files/it's \"quoted\" & $(not run).pdf";
  auto selection = ComPtr<TestSelection>::adopt(new TestSelection({SelectionItem{path}}));
  EXPECT_EQ(item(MenuItemKind::Print)->Invoke(selection.get(), nullptr), S_OK);
  EXPECT_EQ(testing::wait_for_launches(stub, 1),
            (std::vector<std::vector<std::string>>{{"--print", path}}));
}

// Online starts once even with two files selected. About works with no selection at all.
TEST_F(MenuLaunch, OnlineAndAboutStartOnceWhateverTheSelection) {
  auto selection = ComPtr<TestSelection>::adopt(
      new TestSelection({SelectionItem{"/a.pdf"}, SelectionItem{"/b.pdf"}}));
  EXPECT_EQ(item(MenuItemKind::Online)->Invoke(selection.get(), nullptr), S_OK);
  EXPECT_EQ(testing::wait_for_launches(stub, 1),
            (std::vector<std::vector<std::string>>{{"--online"}}));
  EXPECT_EQ(item(MenuItemKind::About)->Invoke(nullptr, nullptr), S_OK);
  // Launches accumulate across the test, so the second wait sees both.
  EXPECT_EQ(testing::wait_for_launches(stub, 2),
            (std::vector<std::vector<std::string>>{{"--online"}, {"--about"}}));
}

TEST_F(MenuLaunch, OpenWithoutSelectionStartsNothing) {
  // Open with no selection succeeds but starts nothing.
  EXPECT_EQ(item(MenuItemKind::Open)->Invoke(nullptr, nullptr), S_OK);
  EXPECT_TRUE(testing::wait_for_launches(stub, 0).empty());
}

TEST_F(MenuLaunch, RootIconIsTheProgram) {
  LPWSTR icon = nullptr;
  ASSERT_EQ(root->GetIcon(nullptr, &icon), S_OK);
  // The icon resource is the program path followed by ",0".
  EXPECT_EQ(take(icon), stub.string() + ",0");
}

// Without the program, both GetIcon and Invoke answer E_FAIL, and only one log line appears across
// the two calls.
TEST_F(MenuLaunch, ProgramMissing) {
  fs::remove(stub);
  LPWSTR icon = nullptr;
  EXPECT_EQ(root->GetIcon(nullptr, &icon), E_FAIL);
  EXPECT_EQ(item(MenuItemKind::About)->Invoke(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"ctxmenu: eseguibile non trovato accanto alla DLL"}));
}

TEST_F(MenuLaunch, ProgramThatCannotStart) {
  // The start fails once per file and each failure is logged, yet Invoke still answers S_OK.
  fs::permissions(stub, fs::perms::owner_read | fs::perms::owner_write);  // no longer executable
  auto selection = ComPtr<TestSelection>::adopt(
      new TestSelection({SelectionItem{"/a.pdf"}, SelectionItem{"/b.pdf"}}));
  EXPECT_EQ(item(MenuItemKind::Open)->Invoke(selection.get(), nullptr), S_OK);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"ctxmenu: avvio fallito (13)",
                                                      "ctxmenu: avvio fallito (13)"}));
}

TEST_F(MenuLaunch, InternalFaultInInvoke) {
  auto selection = ComPtr<TestSelection>::adopt(new TestSelection({SelectionItem{"/a.pdf"}}));
  // The selection is made to fail inside Invoke; the fault becomes E_FAIL and one log line instead
  // of escaping the COM call.
  selection->throw_on_count();
  EXPECT_EQ(item(MenuItemKind::Open)->Invoke(selection.get(), nullptr), E_FAIL);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"ctxmenu: PANIC in Invoke"}));
}

}  // namespace
}  // namespace ornel::shellext

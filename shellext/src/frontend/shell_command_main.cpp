// ornel-pdf-shell-command ACTION [FILE...]: the desktop entry's actions. It loads the shell
// extension, takes its context-menu command and invokes the chosen submenu command on the
// files, as the shell does when the user picks it. ACTION is open, print, online or about.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "com/shell.h"
#include "com/text.h"
#include "frontend/module_loader.h"
#include "frontend/shell_items.h"

using namespace ornel::com;
using namespace ornel::frontend;

namespace {

constexpr CLSID kMenuCommandClsid = {
    0x5F3B7A92, 0x6C14, 0x4D8E, {0xB2, 0xA7, 0x0D, 0x9E, 0x4C, 0x1F, 0x8A, 0x53}};

// The actions are the submenu's commands in their order (separators not counted).
constexpr std::array<std::string_view, 4> kActions = {"open", "print", "online", "about"};

int fail(const std::string& text) {
  std::fprintf(stderr, "ornel-pdf-shell-command: %s\n", text.c_str());
  return 1;
}

int usage() {
  std::fprintf(stderr, "usage: ornel-pdf-shell-command open|print|online|about [FILE...]\n");
  return 2;
}

// The n-th command of the submenu that is not a separator.
ComPtr<IExplorerCommand> submenu_command(IExplorerCommand* root, std::size_t n) {
  ComPtr<IEnumExplorerCommand> commands;
  if (FAILED(root->EnumSubCommands(commands.put())) || !commands) return nullptr;
  for (;;) {
    ComPtr<IExplorerCommand> command;
    ULONG fetched = 0;
    if (commands->Next(1, command.put(), &fetched) != S_OK || fetched != 1) return nullptr;
    EXPCMDFLAGS flags = 0;
    if (FAILED(command->GetFlags(&flags)) || (flags & ECF_ISSEPARATOR) != 0) continue;
    if (n == 0) return command;
    --n;
  }
}

int run(std::size_t action, const std::vector<std::string>& files) {
  auto module = ShellExtensionModule::load_for(current_executable());
  if (!module) return fail(module.error());
  auto factory = module->factory(kMenuCommandClsid);
  if (!factory) return fail("no context-menu command (" + hresult_hex(factory.error()) + ")");
  ComPtr<IExplorerCommand> root;
  HRESULT h = (*factory)->CreateInstance(nullptr, &IExplorerCommand::iid, root.put_void());
  if (FAILED(h)) return fail("no context-menu command (" + hresult_hex(h) + ")");
  auto command = submenu_command(root.get(), action);
  if (!command) return fail("the context menu has no such command");
  auto items = shell_items_for_paths(files);
  h = command->Invoke(items.get(), nullptr);
  if (FAILED(h)) return fail("the desktop program could not be started (" + hresult_hex(h) + ")");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view action(argv[1]);
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (action == kActions[i]) return run(i, std::vector<std::string>(argv + 2, argv + argc));
  }
  return usage();
}

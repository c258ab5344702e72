#include "commands/update_commands.h"

#include "core/language.h"
#include "core/strings.h"
#include "services/update_service.h"
#include "shell/editor_window.h"

namespace ornel::commands {

namespace {

std::string with_version(const Localized& texts, std::string_view version) {
  return replace_all(localized(texts), "{}", version);
}

Task<host::IpcResult> install_update(host::App& app, host::Invocation /*call*/) {
  auto installed = co_await install_app_update(app, update_mode_from_environment());
  if (!installed) co_return fail(installed.error());
  co_return reply();
}

// The answer is a text in the UI language; the store and failure texts reject the call.
Task<host::IpcResult> check_update_now(host::App& app, host::Invocation /*call*/) {
  if (!app_updates_enabled()) co_return fail(std::string(localized(kUpdatesFromStore)));
  const CheckOutcome outcome = co_await check_for_update(app, update_mode_from_environment());
  if (!outcome) co_return fail(std::string(localized(kCheckFailedText)));
  if (!*outcome) co_return reply(with_version(kAlreadyLatest, kProgramVersion));
  // The window whose page shows the offer comes to the front.
  (void)app.post_to_main([&app] { (void)show_main_window(app); });
  co_return reply(with_version(kVersionAvailable, **outcome));
}

}  // namespace

std::vector<CommandRow> update_commands() {
  return {
      async_command("install_app_update", install_update),
      async_command("check_app_update_now", check_update_now),
  };
}

}  // namespace ornel::commands

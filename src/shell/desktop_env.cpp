/*
 * Resolves the per-user data folder from the application identifier, and the key store file inside
 * it, when a folder exists.
 */
#include "shell/desktop_env.h"

#include "platform/folders.h"
#include "platform/key_store.h"
#include "shell/editor_address.h"

namespace ornel {

DataDir desktop_data_dir() { return platform::app_data_dir(app_context().identifier); }

std::optional<std::filesystem::path> desktop_key_store_path() {
  const DataDir dir = desktop_data_dir();
  if (!dir) return std::nullopt;
  return *dir / std::string(platform::kKeyStoreFile);
}

}  // namespace ornel

// What a file manager does with the shell extension before it can ask for anything: load the
// library, take its class objects, and unload it only when the library allows.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "com/com.h"
#include "com/com_ptr.h"

namespace ornel::frontend {

class ShellExtensionModule {
 public:
  // The library beside `executable` when it is there, else the one the dynamic loader finds.
  static std::expected<ShellExtensionModule, std::string> load_for(
      const std::filesystem::path& executable);
  static std::expected<ShellExtensionModule, std::string> load_file(
      const std::filesystem::path& library);

  ShellExtensionModule(ShellExtensionModule&& o) noexcept;
  ShellExtensionModule& operator=(ShellExtensionModule&&) = delete;
  // Unloads the library when it answers that it can be unloaded.
  ~ShellExtensionModule();

  com::HRESULT get_class_object(const com::CLSID& clsid, const com::IID& iid, void** out) const;
  bool can_unload_now() const;

  // The class factory of `clsid`.
  std::expected<com::ComPtr<com::IClassFactory>, com::HRESULT> factory(
      const com::CLSID& clsid) const;

 private:
  using GetClassObject = com::HRESULT (*)(const com::CLSID*, const com::IID*, void**);
  using CanUnloadNow = com::HRESULT (*)();
  ShellExtensionModule(void* handle, GetClassObject get, CanUnloadNow can)
      : m_handle(handle), m_get(get), m_can(can) {}

  void* m_handle = nullptr;
  GetClassObject m_get = nullptr;
  CanUnloadNow m_can = nullptr;
};

// This executable's own path.
std::filesystem::path current_executable();

}  // namespace ornel::frontend

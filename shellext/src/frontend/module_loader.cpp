/*
 * Loads the shell extension library with the dynamic loader and keeps its two class-object
 * exports. load_for picks the file, and load_file opens it and resolves the exports. The module
 * object owns the handle, factory asks for a class factory through the export, and the destructor
 * unloads only when the library says it may.
 */
#include "frontend/module_loader.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#ifndef ORNEL_SHELLEXT_LIBRARY_NAME
// The build may set another library name; this is only the default.
#define ORNEL_SHELLEXT_LIBRARY_NAME "libornel_pdf_thumbnail_handler.so"
#endif

namespace ornel::frontend {

using namespace ornel::com;

std::filesystem::path current_executable() {
  std::error_code ec;
  // On Linux this link names the running program; on failure the empty path makes load_for skip
  // the lookup beside the executable.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::expected<ShellExtensionModule, std::string> ShellExtensionModule::load_file(
    const std::filesystem::path& library) {
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here rather than at a later
  // call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = ::dlerror();
    return std::unexpected(std::string(e != nullptr ? e : "cannot load the library"));
  }
  auto get = reinterpret_cast<GetClassObject>(::dlsym(handle, "DllGetClassObject"));
  auto can = reinterpret_cast<CanUnloadNow>(::dlsym(handle, "DllCanUnloadNow"));
  if (get == nullptr || can == nullptr) {
    ::dlclose(handle);
    return std::unexpected("the library exports no class objects: " + library.string());
  }
  return ShellExtensionModule(handle, get, can);
}

std::expected<ShellExtensionModule, std::string> ShellExtensionModule::load_for(
    const std::filesystem::path& executable) {
  if (!executable.empty()) {
    const auto beside = executable.parent_path() / ORNEL_SHELLEXT_LIBRARY_NAME;
    std::error_code ec;
    // An error while checking counts as absent and falls back to the search.
    if (std::filesystem::exists(beside, ec)) return load_file(beside);
  }
  // A bare file name without a slash makes dlopen search the loader's usual paths.
  return load_file(ORNEL_SHELLEXT_LIBRARY_NAME);
}

ShellExtensionModule::ShellExtensionModule(ShellExtensionModule&& o) noexcept
    : m_handle(std::exchange(o.m_handle, nullptr)), m_get(o.m_get), m_can(o.m_can) {}

ShellExtensionModule::~ShellExtensionModule() {
  // If the library still has live objects it stays loaded for the rest of the process.
  if (m_handle != nullptr && can_unload_now()) ::dlclose(m_handle);
}

HRESULT ShellExtensionModule::get_class_object(const CLSID& clsid, const IID& iid,
                                               void** out) const {
  return m_get(&clsid, &iid, out);
}

bool ShellExtensionModule::can_unload_now() const { return m_can() == S_OK; }

std::expected<ComPtr<IClassFactory>, HRESULT> ShellExtensionModule::factory(
    const CLSID& clsid) const {
  ComPtr<IClassFactory> f;
  const HRESULT h = get_class_object(clsid, IClassFactory::iid, f.put_void());
  if (FAILED(h)) return std::unexpected(h);
  return f;
}

}  // namespace ornel::frontend

/*
 * Supplies a minimal error-information object that carries only a description, and a per-thread
 * slot for it. SetErrorInfo stores the object with a reference of its own, replacing and releasing
 * any earlier one. GetErrorInfo hands that reference to the caller and empties the slot, so a
 * second call on the same thread gives S_FALSE until something is set again. The reserved
 * arguments are ignored.
 */
#include "com/error_info.h"

#include <utility>

#include "com/com_object.h"
#include "com/text.h"

namespace ornel::com {
namespace {

class ErrorInfo final : public ComObject<ErrorInfo, IErrorInfo> {
 public:
  explicit ErrorInfo(std::string description) : m_description(std::move(description)) {}

  // No interface is named as the origin of the error, so the null GUID is reported.
  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = GUID_NULL;
    return S_OK;
  }
  // The source is an empty task-allocator string, never a null pointer.
  HRESULT GetSource(LPWSTR* source) override { return co_task_string("", source); }
  HRESULT GetDescription(LPWSTR* description) override {
    return co_task_string(m_description, description);
  }
  // No help file: the caller gets a null pointer, not an allocated empty string.
  HRESULT GetHelpFile(LPWSTR* help_file) override {
    if (help_file == nullptr) return E_POINTER;
    *help_file = nullptr;
    return S_OK;
  }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (help_context == nullptr) return E_POINTER;
    *help_context = 0;
    return S_OK;
  }

 private:
  std::string m_description;
};

// Each thread has its own slot; the holder releases what it still owns when the thread ends.
thread_local ComPtr<IErrorInfo> t_current;

}  // namespace

ComPtr<IErrorInfo> make_error_info(std::string description) {
  return ComPtr<IErrorInfo>::adopt(new ErrorInfo(std::move(description)));
}

// A null `info` leaves the slot empty, and the earlier object is released when the old holder is
// overwritten.
HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  t_current = ComPtr<IErrorInfo>::share(info);
  return S_OK;
}

// detach hands over the slot's reference, so the caller must release it; the slot is empty
// afterwards.
HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = t_current.detach();
  return *info == nullptr ? S_FALSE : S_OK;
}

}  // namespace ornel::com

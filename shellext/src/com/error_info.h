// Error information of the calling thread: a failing method may attach a description to its
// result code, which the caller takes with GetErrorInfo.
#pragma once

#include <string>

#include "com/com.h"
#include "com/com_ptr.h"

namespace ornel::com {

// An error-information object with `description` (UTF-8).
ComPtr<IErrorInfo> make_error_info(std::string description);

// Makes `info` (may be null) the thread's current error information.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands out and clears the thread's current error information: S_FALSE when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

}  // namespace ornel::com

// Text helpers at the interface boundary: UTF-16 strings, the GUID text form, result codes
// and their system message texts, and task-allocator string copies.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "com/com.h"

namespace ornel::com {

// A NUL-terminated UTF-16 string as UTF-8; an unpaired surrogate gives
// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION).
std::expected<std::string, HRESULT> utf16_to_utf8(LPCWSTR text);
std::expected<std::string, HRESULT> utf16_to_utf8(std::u16string_view text);

// UTF-8 as UTF-16; ill-formed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// "C4E8F2A1-7B3D-4E56-9F01-2A8B6C4D5E6F": upper case, no braces.
std::string guid_text(const GUID& guid);

// "0x80004005".
std::string hresult_hex(HRESULT code);

// The system's message text for a result code, when it has one.
std::optional<std::string_view> system_message(HRESULT code);

// The error text of a log line: "<description> (0x........)", or the code alone without a
// description. The description has its trailing white space removed.
std::string error_text(HRESULT code, std::optional<std::string_view> description);

// A copy of `text` in task-allocator memory, as UTF-16 (E_OUTOFMEMORY, E_POINTER).
HRESULT SHStrDupW(LPCWSTR text, LPWSTR* copy);
HRESULT co_task_string(std::string_view text, LPWSTR* copy);

}  // namespace ornel::com

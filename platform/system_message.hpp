#pragma once
// The system's text for an error code (GetLastError, an HRESULT).
#include <string>

#include <windows.h>

namespace platform {

// Without the trailing line break; "" when the system has no text for the code.
[[nodiscard]] std::u16string SystemMessage(DWORD error);

}  // namespace platform

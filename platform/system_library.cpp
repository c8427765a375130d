#include "platform/system_library.hpp"

namespace platform {

FARPROC SystemProcAddress(const wchar_t* dll, const char* name) noexcept {
    // Loaded for good: the callers keep the address for the rest of the run.
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace platform

#include "platform/com_scope.hpp"

#include "platform/system_library.hpp"

namespace platform {

// ole32 is bound from the system folder rather than imported, as the other system DLLs that
// are not known DLLs are.
HRESULT ComInitialize() noexcept {
    static const SystemFunction<decltype(&CoInitializeEx)> initialize(L"ole32.dll", "CoInitializeEx");
    return initialize ? initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) : E_FAIL;
}

void ComUninitialize() noexcept {
    static const SystemFunction<decltype(&CoUninitialize)> uninitialize(L"ole32.dll", "CoUninitialize");
    if (uninitialize) uninitialize();
}

HRESULT ComCreateInstance(REFCLSID clsid, REFIID iid, void** object) noexcept {
    static const SystemFunction<decltype(&CoCreateInstance)> create(L"ole32.dll", "CoCreateInstance");
    return create ? create(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object) : E_FAIL;
}

void ComTaskMemFree(void* memory) noexcept {
    static const SystemFunction<decltype(&CoTaskMemFree)> free(L"ole32.dll", "CoTaskMemFree");
    if (free && memory) free(memory);
}

}  // namespace platform

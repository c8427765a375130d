#pragma once
// COM for the calling thread (apartment threaded, no OLE 1 DDE) while the object lives. The
// program holds one for its UI thread from start-up until after the message loop, and the parts
// that use COM (the save dialog, the taskbar, opening a page) open none of their own: the
// thread's last CoUninitialize unloads the DLLs COM loaded for it, shell extensions among them,
// which must not happen while their threads still run.
// https://learn.microsoft.com/windows/win32/api/combaseapi/nf-combaseapi-couninitialize
#include "platform/unique_handle.hpp"

#include <windows.h>

#include <objbase.h>

namespace platform {

// ole32's functions, bound from the system folder at first use; E_FAIL when it is missing.
[[nodiscard]] HRESULT ComInitialize() noexcept;
void ComUninitialize() noexcept;
[[nodiscard]] HRESULT ComCreateInstance(REFCLSID clsid, REFIID iid, void** object) noexcept;
void ComTaskMemFree(void* memory) noexcept;

class ComScope {
public:
    ComScope() noexcept : hr_(ComInitialize()) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(hr_)) ComUninitialize();  // also S_FALSE: each success is counted
    }

private:
    HRESULT hr_;
};

// A string the shell allocated for us.
using CoTaskString = UniqueHandle<PWSTR, &ComTaskMemFree>;

}  // namespace platform

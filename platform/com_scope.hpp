#pragma once
// COM for the calling thread (apartment threaded) while the object lives. The program starts
// COM where a part needs it, not at start-up.
#include "platform/unique_handle.hpp"

#include <windows.h>

#include <objbase.h>

namespace platform {

class ComScope {
public:
    ComScope() noexcept : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();  // also S_FALSE: each success is counted
    }

private:
    HRESULT hr_;
};

// A string the shell allocated for us.
using CoTaskString = UniqueHandle<PWSTR, &CoTaskMemFree>;

}  // namespace platform

#pragma once
// COM for the calling thread (apartment threaded) while the object lives. The program starts
// COM where a part needs it, not at start-up, and binds ole32 then: loading it (and the DLLs
// it pulls in) is no part of starting the program.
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

}  // namespace platform

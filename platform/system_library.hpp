#pragma once
// Functions of system DLLs that only a later action needs (the save dialog, opening a page in
// the browser), bound at their first use instead of being imported: the program does not load
// those DLLs, and the many they load in turn, while it starts.
#include <windows.h>

#include <utility>

namespace platform {

// The address of `name` in the system DLL `dll`, which is loaded from the system folder only
// (never from the program's folder or the current directory) and then stays loaded. Null, with
// the error in GetLastError(), when the DLL or the function is missing.
[[nodiscard]] FARPROC SystemProcAddress(const wchar_t* dll, const char* name) noexcept;

// One such function, typed as the declaration it stands for; keep it in a static so that the
// lookup happens once:
//   static const SystemFunction<decltype(&ShellExecuteW)> shellExecute(L"shell32.dll", "ShellExecuteW");
//   if (shellExecute) shellExecute(window, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
template <class Function>
class SystemFunction {
public:
    SystemFunction(const wchar_t* dll, const char* name) noexcept
        : function_(reinterpret_cast<Function>(reinterpret_cast<void*>(SystemProcAddress(dll, name)))),
          error_(function_ ? ERROR_SUCCESS : GetLastError()) {}

    [[nodiscard]] explicit operator bool() const noexcept { return function_ != nullptr; }
    // Why the function could not be found (a Win32 error code), or ERROR_SUCCESS.
    [[nodiscard]] DWORD LoadError() const noexcept { return error_; }

    template <class... Args>
    auto operator()(Args&&... args) const {
        return function_(std::forward<Args>(args)...);
    }

private:
    Function function_;
    DWORD error_;
};

}  // namespace platform

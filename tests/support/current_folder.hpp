#pragma once
// The current directory, however long (a deep checkout is deeper than MAX_PATH).
#include <windows.h>

#include <string>

namespace tavirel::test {

inline std::wstring CurrentFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (n == 0) return {};
        if (n < folder.size()) {
            folder.resize(n);
            return folder;
        }
        folder.resize(n);  // too small: n is the size it needs
    }
}

}  // namespace tavirel::test

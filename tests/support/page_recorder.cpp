#include "tests/support/page_recorder.hpp"

#include <windows.h>

namespace tavirel::test {

std::wstring RecordOpenedPages(const std::wstring& folder) {
    const std::wstring root = L"C:\\" + folder;
    CreateDirectoryW(root.c_str(), nullptr);
    // Each comma-separated entry is a Unix command line with the address appended; the log lies on
    // drive C: of this test's prefix, which the launcher's shell finds through WINEPREFIX (the Unix
    // environment it inherits).
    const std::wstring browsers = L"/bin/sh -c \"printf '%s\\n' \\\"$0\\\" >>\\\"${WINEPREFIX:-$HOME/.wine}/dosdevices/c:/" +
                                  folder + L"/pages.txt\\\"\"";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return {};
    const LSTATUS set = RegSetValueExW(key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(browsers.c_str()),
                                       static_cast<DWORD>((browsers.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? root + L"\\pages.txt" : std::wstring();
}

}  // namespace tavirel::test

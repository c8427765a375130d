// Test tool: writes back the arguments its C runtime parsed, as UTF-16, each ended by a NUL,
// so a test can compare them with what it meant to pass.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (int i = 1; i < argc; ++i) {
        DWORD written = 0;
        const DWORD bytes = static_cast<DWORD>((lstrlenW(argv[i]) + 1) * sizeof(wchar_t));
        WriteFile(out, argv[i], bytes, &written, nullptr);
    }
    return 0;
}

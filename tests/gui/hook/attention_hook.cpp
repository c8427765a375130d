// Test DLL: a WH_CALLWNDPROC hook that the GUI tests set on the program's UI thread. It counts
// the WM_NCACTIVATE(TRUE) messages its top-level window gets while another program's window is
// in front: what FlashWindowEx sends under Wine (the caption drawn active, the taskbar button
// lit) to a window that is not the foreground window; activation sends TRUE only to the window
// that has just come to the front. The count is kept in shared memory the test made.
#include <windows.h>

namespace {

constexpr wchar_t kSharedName[] = L"Local\\tavirel_attention_hook";

void Count() {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSharedName);
    if (!mapping) return;
    if (auto* count = static_cast<volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)))) {
        InterlockedIncrement(count);
        UnmapViewOfFile(const_cast<LONG*>(count));
    }
    CloseHandle(mapping);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK AttentionHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* msg = reinterpret_cast<const CWPSTRUCT*>(lp);
        if (msg->message == WM_NCACTIVATE && msg->wParam && !GetParent(msg->hwnd) && !GetWindow(msg->hwnd, GW_OWNER)) {
            const HWND foreground = GetForegroundWindow();
            if (!foreground || GetAncestor(foreground, GA_ROOTOWNER) != msg->hwnd) Count();
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

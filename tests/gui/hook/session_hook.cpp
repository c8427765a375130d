// Test DLL: a WH_CALLWNDPROC hook that the GUI tests set on the program's UI thread. On its first
// call it points the program's imports of SetThreadExecutionState, ShutdownBlockReasonCreate and
// ShutdownBlockReasonDestroy to recorders (then to the real functions), and pins itself so that
// it stays loaded once unhooked. Wine keeps no shutdown reason, and its execution state is not
// the thread's, so only the calls tell what the program asked for.
#include "tests/gui/hook/session_hook.hpp"
#include "tests/support/image_patch.hpp"

#include <cwchar>

using tavirel::test::SessionRecord;

namespace {

DWORD stateThread = 0;

using SetStateFn = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);
using CreateReasonFn = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyReasonFn = BOOL(WINAPI*)(HWND);
SetStateFn realSetState = nullptr;
CreateReasonFn realCreateReason = nullptr;
DestroyReasonFn realDestroyReason = nullptr;

// Runs update on the test's shared record, when the test made one.
template <class F>
void Update(F update) {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, tavirel::test::kSessionHookName);
    if (!mapping) return;
    if (auto* record = static_cast<SessionRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SessionRecord)))) {
        update(*record);
        UnmapViewOfFile(record);
    }
    CloseHandle(mapping);
}

EXECUTION_STATE WINAPI RecordSetState(EXECUTION_STATE flags) {
    Update([&](SessionRecord& r) {
        if (flags == (ES_CONTINUOUS | ES_SYSTEM_REQUIRED)) ++r.awakeCalls;
        else if (flags == ES_CONTINUOUS) ++r.clearCalls;
        else ++r.otherCalls;
        if (flags & ES_CONTINUOUS) {
            const DWORD thread = GetCurrentThreadId();
            if (r.state != 0 && r.state != static_cast<LONG>(ES_CONTINUOUS) && thread != stateThread) ++r.otherThread;
            stateThread = thread;
            r.state = static_cast<LONG>(flags);
        }
    });
    return realSetState ? realSetState(flags) : 0;
}

BOOL WINAPI RecordCreateReason(HWND window, LPCWSTR reason) {
    Update([&](SessionRecord& r) {
        ++r.reasonCreates;
        r.reasonActive = 1;
        wcsncpy(r.reason, reason ? reason : L"", sizeof(r.reason) / sizeof(r.reason[0]) - 1);
    });
    (void)window;
    // Wine's own always fails: the program is told it succeeded, as on Windows.
    return TRUE;
}

BOOL WINAPI RecordDestroyReason(HWND window) {
    Update([&](SessionRecord& r) {
        ++r.reasonDestroys;
        r.reasonActive = 0;
    });
    if (realDestroyReason) (void)realDestroyReason(window);
    return TRUE;
}

void PatchOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    // Never unloaded from the program, whose imports now lead here.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PatchOnce), &pinned);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    realSetState = reinterpret_cast<SetStateFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadExecutionState")));
    realCreateReason =
        reinterpret_cast<CreateReasonFn>(reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonCreate")));
    realDestroyReason =
        reinterpret_cast<DestroyReasonFn>(reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonDestroy")));
    const HMODULE program = GetModuleHandleW(nullptr);
    using tavirel::test::RedirectImport;
    const int count =
        (realSetState ? RedirectImport(program, reinterpret_cast<void*>(realSetState),
                                       reinterpret_cast<void*>(&RecordSetState)) : 0) +
        (realCreateReason ? RedirectImport(program, reinterpret_cast<void*>(realCreateReason),
                                           reinterpret_cast<void*>(&RecordCreateReason)) : 0) +
        (realDestroyReason ? RedirectImport(program, reinterpret_cast<void*>(realDestroyReason),
                                            reinterpret_cast<void*>(&RecordDestroyReason)) : 0);
    // All three, or the test cannot tell anything.
    Update([&](SessionRecord& r) { r.patched = count == 3 ? 1 : -count - 1; });
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK SessionHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) PatchOnce();
    return CallNextHookEx(nullptr, code, wp, lp);
}

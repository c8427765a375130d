#pragma once
// What tests/gui/hook/com_hook.cpp records in the shared memory a test makes under kComHookName:
// each CoInitializeEx and CoUninitialize that the program's own code calls, in order.
#include <windows.h>

namespace tavirel::test {

inline constexpr wchar_t kComHookName[] = L"Local\\tavirel_com_hook";

enum class ComCall : LONG { Initialize = 1, Uninitialize = 2 };

struct ComEvent {
    ComCall call;
    DWORD thread;
    DWORD flags;      // CoInitializeEx's second argument
    HRESULT result;   // CoInitializeEx's result
    LONG windows;     // visible top-level windows of the calling thread at the call
};

struct ComRecord {
    volatile LONG ready;  // 1 once both functions are watched, -1 when they could not be
    volatile LONG count;  // events claimed; those past kMaxEvents are counted, not kept
    static constexpr LONG kMaxEvents = 64;
    ComEvent events[kMaxEvents];
};

}  // namespace tavirel::test

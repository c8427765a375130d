#pragma once
// What the session hook (session_hook.cpp) records in the program, in shared memory the test
// made under kSessionHookName: its calls that tell the system about sleep and shutdown.
#include <windows.h>

namespace tavirel::test {

inline constexpr wchar_t kSessionHookName[] = L"Local\\tavirel_session_hook";

struct SessionRecord {
    LONG patched;          // 1 once the program's imports lead to the hook
    LONG awakeCalls;       // SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED)
    LONG clearCalls;       // SetThreadExecutionState(ES_CONTINUOUS)
    LONG otherCalls;       // SetThreadExecutionState with anything else
    LONG state;            // the continuous state last set, 0 before any
    LONG otherThread;      // calls that changed the state from another thread than the one that set it
    LONG reasonCreates;    // ShutdownBlockReasonCreate
    LONG reasonDestroys;   // ShutdownBlockReasonDestroy
    LONG reasonActive;     // 1 between a create and a destroy
    wchar_t reason[256];   // the last reason created
};

}  // namespace tavirel::test

#include "platform/session.hpp"

#include "platform/text.hpp"

namespace platform {

// https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-setthreadexecutionstate
// ES_CONTINUOUS keeps the state until the next call with ES_CONTINUOUS; that call without
// ES_SYSTEM_REQUIRED clears it.
StayAwake::StayAwake() noexcept : set_(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) {}

StayAwake::~StayAwake() {
    if (set_) SetThreadExecutionState(ES_CONTINUOUS);
}

// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-shutdownblockreasoncreate
// Only the window's own thread may set or clear it.
ShutdownReason::ShutdownReason(HWND window, std::u16string_view reason) noexcept {
    if (!window) return;
    try {
        const std::u16string text(reason);
        if (ShutdownBlockReasonCreate(window, W(text))) window_ = window;
    } catch (...) {
        // Out of memory for the text: logoff shows no reason, nothing else changes.
    }
}

ShutdownReason::~ShutdownReason() {
    if (window_) ShutdownBlockReasonDestroy(window_);
}

}  // namespace platform

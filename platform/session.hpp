#pragma once
// What the system is told while the program does work the user waits for: no sleep for want of
// input, and a reason shown when logoff or shutdown begins.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// For as long as it lives the system does not sleep for idleness (the display still may). The
// state belongs to the calling thread, so it must end on the thread it began on.
class StayAwake {
public:
    StayAwake() noexcept;
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;
    ~StayAwake();

private:
    bool set_ = false;
};

// For as long as it lives, logoff and shutdown show reason for window, which must be a window
// of the calling thread. Nothing happens without a window.
class ShutdownReason {
public:
    ShutdownReason(HWND window, std::u16string_view reason) noexcept;
    ShutdownReason(const ShutdownReason&) = delete;
    ShutdownReason& operator=(const ShutdownReason&) = delete;
    ~ShutdownReason();

private:
    HWND window_ = nullptr;
};

}  // namespace platform

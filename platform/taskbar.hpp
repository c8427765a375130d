#pragma once
// The taskbar button's progress display (ITaskbarList3): normal while a value above 0 is shown,
// nothing at 0; a mark (error, paused) colours it until the next value; busy moves along it. Calls made before the
// taskbar has the button, or on a system without a taskbar, do nothing.
#include "platform/com_scope.hpp"

#include <windows.h>

#include <shobjidl.h>


namespace platform {

enum class TaskbarMark { Error, Paused };

class TaskbarProgress {
public:
    // With a list given, that one is used (and referenced); otherwise the system's is created
    // on first use, in the COM the thread has (none: no display). Use it on one thread.
    explicit TaskbarProgress(ITaskbarList3* list = nullptr) noexcept;
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // percent out of 100; 0 or less clears the display, above 100 counts as 100.
    void Set(HWND window, int percent) noexcept;
    // Shows the value in the mark's colour (full when there is none) until the next Set.
    void Mark(HWND window, TaskbarMark mark) noexcept;
    // Busy with no value to show (TBPF_INDETERMINATE) until the next Set or Mark.
    void Indeterminate(HWND window) noexcept;
    // The taskbar has made the window's button (again: Explorer restarted), and what was shown
    // is gone: the list is initialised again and the next Set or Mark shows its state anew.
    void ButtonCreated() noexcept;

private:
    [[nodiscard]] bool Ready(HWND window) noexcept;

    ComPtr<ITaskbarList3> list_;
    bool given_ = false;  // list_ is the caller's
    bool triedSystem_ = false;
    int shown_ = 0;
    bool marked_ = false;
};

}  // namespace platform

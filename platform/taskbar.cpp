#include "platform/taskbar.hpp"

#include <utility>

namespace platform {

TaskbarProgress::TaskbarProgress(ITaskbarList3* list) noexcept : given_(list != nullptr), triedSystem_(list != nullptr) {
    if (list) list->AddRef();
    list_.reset(list);
}

bool TaskbarProgress::Ready(HWND window) noexcept {
    if (!list_ && !triedSystem_) {
        triedSystem_ = true;
        ComPtr<ITaskbarList3> list;
        if (SUCCEEDED(ComCreateInstance(CLSID_TaskbarList, IID_ITaskbarList3, reinterpret_cast<void**>(list.put()))) &&
            SUCCEEDED(list->HrInit()))
            list_ = std::move(list);
    }
    return list_ && window;
}

void TaskbarProgress::Set(HWND window, int percent) noexcept {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == shown_ && !marked_) return;
    if (!Ready(window)) return;
    if (percent == 0) {
        list_->SetProgressState(window, TBPF_NOPROGRESS);
    } else {
        if (shown_ <= 0 || marked_) list_->SetProgressState(window, TBPF_NORMAL);
        list_->SetProgressValue(window, static_cast<ULONGLONG>(percent), 100);
    }
    shown_ = percent;
    marked_ = false;
}

void TaskbarProgress::Mark(HWND window, TaskbarMark mark) noexcept {
    if (!Ready(window)) return;
    list_->SetProgressState(window, mark == TaskbarMark::Error ? TBPF_ERROR : TBPF_PAUSED);
    // A bar at 0 would show the colour nowhere: the mark then fills it.
    if (shown_ <= 0) list_->SetProgressValue(window, 100, 100);
    marked_ = true;
}

void TaskbarProgress::Indeterminate(HWND window) noexcept {
    if (!Ready(window)) return;
    list_->SetProgressState(window, TBPF_INDETERMINATE);
    marked_ = true;  // the next value sets the normal state again
}

void TaskbarProgress::ButtonCreated() noexcept {
    // "TaskbarButtonCreated": HrInit again, on a list made anew when it is the system's.
    // https://learn.microsoft.com/windows/win32/api/shobjidl_core/nn-shobjidl_core-itaskbarlist3
    if (given_) {
        if (list_) (void)list_->HrInit();
    } else {
        list_.reset();
        triedSystem_ = false;
    }
    shown_ = -1;  // nothing is shown now: the next value is shown whatever it is
}

}  // namespace platform

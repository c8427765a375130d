#include "platform/taskbar.hpp"

namespace platform {

TaskbarProgress::TaskbarProgress(ITaskbarList3* list) noexcept : list_(list), triedSystem_(list != nullptr) {
    if (list_) list_->AddRef();
}

TaskbarProgress::~TaskbarProgress() {
    if (list_) list_->Release();
}

void TaskbarProgress::Set(HWND window, int percent) noexcept {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == shown_) return;
    if (!list_ && !triedSystem_) {
        triedSystem_ = true;
        com_.emplace();
        ITaskbarList3* list = nullptr;
        if (SUCCEEDED(ComCreateInstance(CLSID_TaskbarList, IID_ITaskbarList3,
                                        reinterpret_cast<void**>(&list)))) {
            if (SUCCEEDED(list->HrInit())) list_ = list;
            else list->Release();
        }
    }
    if (!list_ || !window) return;
    if (percent == 0) {
        list_->SetProgressState(window, TBPF_NOPROGRESS);
    } else {
        if (shown_ == 0) list_->SetProgressState(window, TBPF_NORMAL);
        list_->SetProgressValue(window, static_cast<ULONGLONG>(percent), 100);
    }
    shown_ = percent;
}

}  // namespace platform

#include "platform/application.hpp"

#include "platform/dialogs.hpp"
#include "platform/exception.hpp"
#include "platform/text.hpp"

#include <exception>
#include <string>

#include <commctrl.h>

namespace platform {

TApplication Application;

TApplication::~TApplication() { DestroyForms(); }

void TApplication::DestroyForms() noexcept {
    mainForm_ = nullptr;
    SetMainWindowHandle(nullptr);
    while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    TForm* f = form.get();
    forms_.push_back(std::move(form));
    if (!mainForm_) {
        mainForm_ = f;
        f->endsApplication_ = true;
        SetMainWindowHandle(f->Handle());
        if (MainFormOnTaskBar && f->Handle()) {
            const LONG_PTR ex = GetWindowLongPtrW(f->Handle(), GWL_EXSTYLE);
            SetWindowLongPtrW(f->Handle(), GWL_EXSTYLE, ex | WS_EX_APPWINDOW);
        }
    }
}

void TApplication::Dispatch(MSG& msg) {
    if (msg.message == WM_KEYDOWN) {
        if (TForm* form = TForm::FromWindow(msg.hwnd)) {
            try {
                if (form->DialogKey(msg)) return;
            } catch (...) {
                HandleException(form);
                return;
            }
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TApplication::Run() {
    if (mainForm_ && mainForm_->Handle()) mainForm_->Show(SW_SHOWDEFAULT);
    MSG msg;
    while (!terminated_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        Dispatch(msg);
    }
    terminated_ = true;
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop in Run
            return;
        }
        Dispatch(msg);
    }
}

bool TApplication::ProcessMessagesFor(unsigned long ms, const std::function<bool()>& stop) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        ProcessMessages();
        if (terminated_ || (stop && stop())) return false;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void TApplication::HandleException(TObject*) noexcept {
    if (!std::current_exception()) return;
    try {
        std::u16string text;
        try {
            throw;
        } catch (const Exception& e) {
            text = e.Message();
        } catch (const tavirel::layout::LayoutError& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = FromUtf8(e.what());
        } catch (...) {
            text = u"Erro desconhecido.";
        }
        ShowMessage(text);
    } catch (...) {
        // Out of memory while reporting: nothing more can be shown.
    }
}

}  // namespace platform

#include "platform/dialogs.hpp"

#include "platform/text.hpp"

#include <string>

namespace platform {
namespace {

HWND g_mainWindow = nullptr;

HWND Owner() {
    return g_mainWindow && IsWindow(g_mainWindow) ? g_mainWindow : nullptr;
}

// Without an owner, task-modal keeps the thread's other windows out of the way.
UINT Modality(HWND owner) { return owner ? MB_APPLMODAL : MB_TASKMODAL; }

}  // namespace

void SetMainWindowHandle(HWND hwnd) noexcept { g_mainWindow = hwnd; }
HWND MainWindowHandle() noexcept { return g_mainWindow; }

void ShowMessage(std::u16string_view text) {
    const std::u16string t(text);
    const HWND owner = Owner();
    MessageBoxW(owner, W(t), kApplicationTitle, MB_OK | Modality(owner));
}

ModalResult MessageDlgYesNo(std::u16string_view text, MsgDlgType type) {
    UINT icon = MB_ICONWARNING;
    switch (type) {
    case MsgDlgType::Warning: icon = MB_ICONWARNING; break;
    case MsgDlgType::Error: icon = MB_ICONERROR; break;
    case MsgDlgType::Information: icon = MB_ICONINFORMATION; break;
    case MsgDlgType::Confirmation: icon = MB_ICONQUESTION; break;
    }
    const std::u16string t(text);
    const HWND owner = Owner();
    return static_cast<ModalResult>(MessageBoxW(owner, W(t), kApplicationTitle, MB_YESNO | icon | Modality(owner)));
}

}  // namespace platform

#pragma once
// Message boxes, modal to the main window when there is one; the caption is the program's title.
#include <string_view>

#include <windows.h>

namespace platform {

inline constexpr wchar_t kApplicationTitle[] = L"Tavirel";

// The window that owns message boxes and dialogs; set by the application object.
void SetMainWindowHandle(HWND hwnd) noexcept;
[[nodiscard]] HWND MainWindowHandle() noexcept;

enum class MsgDlgType { Warning, Error, Information, Confirmation };
enum class ModalResult { None = 0, Ok = IDOK, Cancel = IDCANCEL, Yes = IDYES, No = IDNO };

// A plain box with one OK button.
void ShowMessage(std::u16string_view text);

// A box of the given type with Yes and No buttons; the button pressed (or None/Cancel when
// closed another way).
[[nodiscard]] ModalResult MessageDlgYesNo(std::u16string_view text, MsgDlgType type);

}  // namespace platform

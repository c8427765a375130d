#pragma once
// Answers a real save dialog (the common item dialog or the legacy one) of a given process,
// as a user would: type a file name, press Save or Cancel.
#include <chrono>
#include <string>

#include <windows.h>

namespace tavirel::test {

// The visible save dialog of process pid, or nullptr after the timeout.
[[nodiscard]] HWND WaitForSaveDialog(DWORD pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The file-name box of a save dialog (nullptr when it is not one).
[[nodiscard]] HWND FileNameBox(HWND dialog);

// What the file-name box holds.
[[nodiscard]] std::wstring FileNameText(HWND dialog);

// Types name into the file-name box and presses Save.
[[nodiscard]] bool SaveAs(HWND dialog, const std::wstring& name);
// Presses Save with whatever the box holds.
void PressSave(HWND dialog);
void PressCancel(HWND dialog);

// The visible save dialog of process pid now, or nullptr.
[[nodiscard]] HWND FindSaveDialog(DWORD pid);

// The "replace the existing file?" prompt the save dialog shows over itself: a visible dialog
// of process pid that is not a save dialog. nullptr after the timeout.
[[nodiscard]] HWND WaitForOverwritePrompt(DWORD pid, HWND saveDialog,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Presses one of the prompt's buttons (IDYES, IDNO); posted, so it returns at once.
void AnswerPrompt(HWND prompt, int buttonId);

}  // namespace tavirel::test

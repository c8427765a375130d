#pragma once
// Drives the real Tavirel.exe from a test, as a separate process, with plain Win32 calls:
// start it, find its main window by caption and process id, read its controls (class, place,
// text, combo items, progress), type, set texts, pick combo items, click, and end it by its id.
//
//     auto app = AppProcess::Start(BinFolder() + L"Tavirel.exe");
//     const HWND main = app.WaitForMainWindow();
//     ASSERT_TRUE(main);
//     const auto controls = Children(main);          // direct children in z-order (tab order)
//     PostClick(FindChild(main, L"Button"));          // returns at once; a message box may follow
//
// Every wait is bounded (kWindowTimeout by default) so that a test fails instead of hanging.
// Coordinates are physical pixels: the driver's thread is made per-monitor DPI aware.
#include "tests/support/process.hpp"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel::test {

inline constexpr std::u16string_view kMainCaption = u"Download videos YouTube";
inline constexpr std::chrono::milliseconds kWindowTimeout{60000};

// The folder of the running test executable, ending in '\' (the program and tools are there).
[[nodiscard]] std::wstring BinFolder();

// Polls `done` every few milliseconds until it is true (true) or the timeout passes (false).
[[nodiscard]] bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWindowTimeout);

// A program started by the test. Ended by its id when the object goes, if still running.
class AppProcess {
public:
    // Starts `exe` with no arguments, in `folder` (default: the exe's own folder).
    // An empty object (Started() false) when it cannot be started; LastError() says why.
    [[nodiscard]] static AppProcess Start(const std::wstring& exe, const std::wstring& folder = L"");
    // The same, with the DLL `library` (a full path) loaded into it before its first instruction
    // runs: the test hooks that must see the program's start. Started() is false when the DLL
    // could not be handed over.
    [[nodiscard]] static AppProcess StartWithLibrary(const std::wstring& exe, const std::wstring& library);

    AppProcess() = default;
    AppProcess(AppProcess&& other) noexcept;
    AppProcess& operator=(AppProcess&& other) noexcept;
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;
    ~AppProcess();

    [[nodiscard]] bool Started() const noexcept { return process_.valid(); }
    [[nodiscard]] DWORD Id() const noexcept { return id_; }
    [[nodiscard]] HANDLE Handle() const noexcept { return process_.get(); }
    [[nodiscard]] DWORD LastError() const noexcept { return error_; }

    // Its visible top-level window with this caption, once it appears; null at the timeout.
    [[nodiscard]] HWND WaitForMainWindow(std::u16string_view caption = kMainCaption,
                                         std::chrono::milliseconds timeout = kWindowTimeout) const;
    [[nodiscard]] bool Running() const noexcept;
    // True once it has ended.
    [[nodiscard]] bool WaitForExit(std::chrono::milliseconds timeout = kWindowTimeout) const;
    [[nodiscard]] std::optional<DWORD> ExitCode() const;
    // Ends it (by its handle, so only this process) and waits for it.
    void Terminate() noexcept;

private:
    void Close() noexcept;
    platform::KernelHandle process_;
    DWORD id_ = 0;
    DWORD error_ = 0;
};

// The visible top-level window of that process with this caption, now; null when none.
[[nodiscard]] HWND FindTopLevelWindow(DWORD processId, std::u16string_view caption = kMainCaption);

struct ChildWindow {
    HWND hwnd = nullptr;
    std::u16string className;  // as GetClassName gives it: "Edit", "ComboBox", ...
    RECT rect{};               // in the parent's client coordinates
    std::u16string text;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    int id = 0;
};

// Direct children in z-order, which is the tab order of dialogs.
[[nodiscard]] std::vector<ChildWindow> Children(HWND parent);
// The first direct child of this class (case ignored) after `after`; null when none.
[[nodiscard]] HWND FindChild(HWND parent, std::wstring_view className, HWND after = nullptr);

[[nodiscard]] std::u16string ClassName(HWND hwnd);
[[nodiscard]] std::u16string Text(HWND hwnd);  // WM_GETTEXT, which works across processes
[[nodiscard]] RECT RectInParent(HWND hwnd);
[[nodiscard]] SIZE ClientSize(HWND hwnd);
[[nodiscard]] RECT WindowRect(HWND hwnd);

// WM_SETTEXT; false when the window did not answer.
[[nodiscard]] bool SetText(HWND hwnd, std::u16string_view text);
// Posts one WM_CHAR per UTF-16 unit, as typing would deliver them.
void TypeText(HWND hwnd, std::u16string_view text);
// Posts a key press and release (WM_KEYDOWN, WM_KEYUP) to the window.
void PostKey(HWND hwnd, UINT virtualKey);
// Posted messages are handled in order: to know that one has been handled, post another whose
// effect can be seen after it (a Tab that moves the focus, a typed character) and wait for that.

// Combo box.
[[nodiscard]] std::vector<std::u16string> ComboItems(HWND combo);
[[nodiscard]] int ComboSelection(HWND combo);  // CB_GETCURSEL: -1 when none is selected
// Selects an item as a user picking it from the list would (CB_SETCURSEL, then CBN_SELCHANGE).
[[nodiscard]] bool SelectComboItem(HWND combo, int index);
[[nodiscard]] HWND ComboEdit(HWND combo);  // its text field

// Progress bar.
struct ProgressRange {
    int low = 0, high = 0;
};
[[nodiscard]] ProgressRange GetProgressRange(HWND bar);
[[nodiscard]] int ProgressPosition(HWND bar);
// Busy: the marquee (PBS_MARQUEE) instead of a position.
[[nodiscard]] bool ProgressBusy(HWND bar);

// Posts BM_CLICK: returns at once, so a message box the click opens does not block the test.
void PostClick(HWND button);
// Sends BM_CLICK and waits until the click's handler has returned (or the timeout passes).
[[nodiscard]] bool SendClick(HWND button, std::chrono::milliseconds timeout = kWindowTimeout);
// Asks the window to close, as its close box does (posted).
void PostClose(HWND window);

// The window with the keyboard focus in the thread that owns `anyWindowOfThread`.
[[nodiscard]] HWND FocusedWindow(HWND anyWindowOfThread);

// The screen pixels of a window's client area, as shown now (0x00RRGGBB each, row by row).
struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    [[nodiscard]] std::uint32_t At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};
[[nodiscard]] Capture CaptureClient(HWND hwnd);
// Perceived brightness 0..255 of 0x00RRGGBB.
[[nodiscard]] int Brightness(std::uint32_t rgb);

// Sets HKCU\Control Panel\Desktop\LogPixels (the DPI Wine gives programs started after it) for
// the life of the object, then puts back what was there.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(DWORD dpi);
    ~ScopedLogPixels();
    ScopedLogPixels(const ScopedLogPixels&) = delete;
    ScopedLogPixels& operator=(const ScopedLogPixels&) = delete;
    [[nodiscard]] bool Ok() const noexcept { return ok_; }

private:
    std::optional<DWORD> previous_;
    bool ok_ = false;
};

}  // namespace tavirel::test

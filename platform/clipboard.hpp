#pragma once
// Reading the clipboard's text. Nothing read is kept here beyond its hand-over.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Reads the clipboard's text on a worker thread. An owner that renders its data only when asked
// (delayed rendering, WM_RENDERFORMAT: a large spreadsheet range, a remote desktop's clipboard)
// can keep GetClipboardData waiting for up to 30 s, and the window must not wait with it.
// https://learn.microsoft.com/windows/win32/dataxchg/clipboard-operations#delayed-rendering
class ClipboardTextReader {
public:
    // A read's end is posted to `window` as `message` (wParam and lParam 0); then Take.
    ClipboardTextReader(HWND window, UINT message, std::size_t maxLength) noexcept
        : window_(window), message_(message), maxLength_(maxLength) {}
    ClipboardTextReader(const ClipboardTextReader&) = delete;
    ClipboardTextReader& operator=(const ClipboardTextReader&) = delete;

    // Starts a read, unless the clipboard is unchanged (its sequence number) since the last read
    // that was used, or a read is under way: then the request waits for its end (AskedMeanwhile).
    // A read that has taken longer than kTimeLimit is given up, and its result dropped, so that a
    // hung owner does not stop every later read.
    void Request();
    // Whether Request came while the read that has ended was under way; cleared by Request.
    [[nodiscard]] bool AskedMeanwhile() const noexcept { return asked_; }

    struct Result {
        // The clipboard's Unicode text (up to its first NUL) when there is some of at most
        // maxLength units; nullopt when there is none, it is longer, or it could not be read.
        std::optional<std::u16string> text;
        DWORD sequence = 0;                  // the clipboard's sequence number when it was read
        bool opened = false;                 // false: another program held the clipboard open
    };
    // On the posted message: the read that has ended, or nullopt (none has, or it was given up).
    [[nodiscard]] std::optional<Result> Take();
    // The caller has used this result: the clipboard is not read again until it changes.
    void MarkRead(const Result& result) noexcept;

    // Longer than the system's own wait for an owner's WM_RENDERFORMAT.
    static constexpr std::chrono::seconds kTimeLimit{35};

    struct State;  // shared with the read's thread

private:
    HWND window_;
    UINT message_;
    std::size_t maxLength_;
    std::shared_ptr<State> reading_;     // the read under way, or null
    std::shared_ptr<State> abandoned_;   // one given up, until its thread ends
    std::optional<DWORD> lastRead_;
    bool asked_ = false;
};

}  // namespace platform

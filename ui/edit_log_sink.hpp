#pragma once
// The tool runner's log and progress indicator over real controls: a multi-line edit control
// and a progress bar (range 0 to 100). The main window hands it the handles of MemoLog and
// ProgressBarDownload; tests hand it controls of their own.
#include <windows.h>

#include "workflow/run_sink.hpp"

#include <string>

namespace tavirel {

class EditLogSink : public tavirel::RunSink {
public:
    // Lifts the edit control's text limit to its maximum (the default of 32K would cut the
    // log). Either handle may be null; its half of the sink then does nothing.
    EditLogSink(HWND edit, HWND progressBar) noexcept;
    ~EditLogSink() override = default;
    EditLogSink(const EditLogSink&) = delete;
    EditLogSink& operator=(const EditLogSink&) = delete;

    // Selects from `from` to the end and replaces the selection (no undo kept, so nothing is
    // copied aside), then scrolls to the last line. Costs what the replaced tail costs, never
    // a read of the whole text.
    void ReplaceLogTail(std::size_t from, std::u16string_view text) override;

    // Moves the bar when the position differs from the bar's own or the bar is busy (which
    // this ends), then calls ProgressChanged.
    void SetProgress(int percent) override;
    // Starts the bar's marquee, unless it runs already.
    void SetBusy() override;

    [[nodiscard]] HWND Edit() const noexcept { return edit_; }
    [[nodiscard]] HWND ProgressBar() const noexcept { return bar_; }

protected:
    // After the bar was moved: a place to mirror the position elsewhere (the taskbar button).
    virtual void ProgressChanged(int percent) { (void)percent; }

private:
    HWND edit_;
    HWND bar_;
    std::wstring text_;  // the replacement, NUL-terminated for EM_REPLACESEL
};

}  // namespace tavirel

#include "ui/edit_log_sink.hpp"

#include "platform/controls.hpp"

#include <commctrl.h>

namespace tavirel {

EditLogSink::EditLogSink(HWND edit, HWND progressBar) noexcept : edit_(edit), bar_(progressBar) {
    // 0 sets the largest limit the control knows.
    // https://learn.microsoft.com/windows/win32/controls/em-setlimittext
    if (edit_) SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
}

void EditLogSink::ReplaceLogTail(std::size_t from, std::u16string_view text) {
    if (!edit_) return;
    text_.assign(text.begin(), text.end());
    // An end of -1 reaches the end of the text, whatever its length.
    SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(-1));
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text_.c_str()));
    SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
}

void EditLogSink::SetProgress(int percent) {
    if (!bar_) return;
    const bool busy = platform::ProgressMarquee(bar_);
    if (!busy && static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)) == percent) return;
    if (busy) platform::SetProgressMarquee(bar_, false);
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    ProgressChanged(percent);
}

void EditLogSink::SetBusy() {
    if (bar_ && !platform::ProgressMarquee(bar_)) platform::SetProgressMarquee(bar_, true);
}

}  // namespace tavirel

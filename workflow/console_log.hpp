#pragma once
// The log shows the tool's output as a console would: yt-dlp rewrites its progress line with
// a carriage return, and a console overwrites that line in place instead of piling the
// updates up. Text work only; the log itself is reached through RunSink.
#include "workflow/run_sink.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavirel {

// Rendering rules, one UTF-16 unit at a time, as a console does:
//  - CR moves the cursor to the start of the current line; what follows overwrites the
//    line's characters one by one (the rest of the line stays until overwritten, so a
//    shorter update leaves the tail of a longer one, exactly as in a console; yt-dlp pads
//    its updates with spaces for that reason).
//  - LF ends the line; the log stores the break as CR LF, the line break of an edit control.
//  - NUL shows nothing and is dropped; the text after it is kept.
//  - everything else is a character at the cursor.
// A CR LF split between two writes needs no look-ahead: the CR only moves the cursor and the
// LF then ends the line unchanged, so a CR at the end of one chunk never destroys the line.
//
// The log starts empty. Changes collect until Flush, which hands them to the sink as one
// ReplaceLogTail from the first changed position; its text is at most the lines ended since
// the last flush plus the current line, never the whole log, so the cost of keeping the log
// up to date does not grow with its length.
class ConsoleLog {
public:
    void Write(std::u16string_view text);
    void Flush(RunSink& sink);

    // Length of the log as rendered so far, flushed or not, in UTF-16 units.
    [[nodiscard]] std::size_t Length() const noexcept {
        return headStart_ + head_.size() + line_.size();
    }
    // Length of the text the next Flush hands over (0 when nothing changed).
    [[nodiscard]] std::size_t PendingLength() const noexcept {
        return dirty_ == kClean ? 0 : head_.size() + line_.size() - dirty_;
    }

private:
    static constexpr std::size_t kClean = static_cast<std::size_t>(-1);

    void Mark(std::size_t relative) noexcept {
        if (relative < dirty_) dirty_ = relative;
    }
    void Put(std::u16string_view run);

    std::size_t headStart_ = 0;  // log offset of head_
    std::u16string head_;        // lines ended since the last flush, with their CR LF
    std::u16string line_;        // the current line
    std::size_t cursor_ = 0;     // column in line_
    std::size_t dirty_ = kClean; // first changed position since the last flush, relative to headStart_
};

}  // namespace tavirel

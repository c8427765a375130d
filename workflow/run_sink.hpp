#pragma once
// What the tool runner writes to: the log and the progress indicator. The main window
// implements it with its controls; tests implement it with a recorder.
#include <cstddef>
#include <string_view>

namespace tavirel {

class RunSink {
public:
    virtual ~RunSink() = default;
    // Replaces the log's text from UTF-16 offset `from` (at most its length) to the end with
    // `text`. Plain appends pass the log's length; a carriage return rewrites the last line.
    virtual void ReplaceLogTail(std::size_t from, std::u16string_view text) = 0;
    // 0..100.
    virtual void SetProgress(int percent) = 0;
};

}  // namespace tavirel

#include "workflow/console_log.hpp"

#include <algorithm>

namespace tavirel {

void ConsoleLog::Write(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t special = text.find_first_of(std::u16string_view(u"\r\n\0", 3), i);
        const std::size_t end = special == std::u16string_view::npos ? text.size() : special;
        if (end > i) Put(text.substr(i, end - i));
        if (end == text.size()) break;
        switch (text[end]) {
        case u'\r':
            cursor_ = 0;
            break;
        case u'\n':
            Mark(head_.size() + line_.size());
            head_ += line_;
            head_ += u"\r\n";
            line_.clear();
            cursor_ = 0;
            break;
        default:  // NUL
            break;
        }
        i = end + 1;
    }
}

// Ordinary characters at the cursor: overwrite what is there, append the rest.
void ConsoleLog::Put(std::u16string_view run) {
    const std::size_t lineStart = head_.size();
    const std::size_t overlap = std::min(run.size(), line_.size() - cursor_);
    if (overlap > 0) {
        const auto at = line_.begin() + static_cast<std::ptrdiff_t>(cursor_);
        const auto differs = std::mismatch(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(overlap), at);
        if (differs.first != run.begin() + static_cast<std::ptrdiff_t>(overlap)) {
            Mark(lineStart + static_cast<std::size_t>(differs.second - line_.begin()));
            std::copy(differs.first, run.begin() + static_cast<std::ptrdiff_t>(overlap), differs.second);
        }
    }
    if (run.size() > overlap) {
        Mark(lineStart + line_.size());
        line_.append(run.substr(overlap));
    }
    cursor_ += run.size();
}

void ConsoleLog::Flush(RunSink& sink) {
    if (dirty_ == kClean) return;
    const std::size_t from = headStart_ + dirty_;
    if (dirty_ >= head_.size()) {
        sink.ReplaceLogTail(from, std::u16string_view(line_).substr(dirty_ - head_.size()));
    } else {
        std::u16string text = head_.substr(dirty_);
        text += line_;
        sink.ReplaceLogTail(from, text);
    }
    headStart_ += head_.size();
    head_.clear();
    dirty_ = kClean;
}

}  // namespace tavirel

#pragma once
// What the tool runner writes to: the log and the progress indicator. The main window
// implements it with its controls; tests implement it with a recorder.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavirel {

class RunSink {
public:
    virtual ~RunSink() = default;
    // Replaces the log's text from UTF-16 offset `from` (at most its length) to the end with
    // `text`. Plain appends pass the log's length; a carriage return rewrites the last line.
    virtual void ReplaceLogTail(std::size_t from, std::u16string_view text) = 0;
    // The bar at a position, 0..100; this ends the busy state.
    virtual void SetProgress(int percent) = 0;
    // The bar busy (the system's marquee): the run goes on with no percentage to show.
    virtual void SetBusy() = 0;
};

// A sink whose log starts at `start` of another's: a run written through it appends to what
// that log already holds (the runner takes its log to be empty at the start), leaving it intact.
class AppendingSink : public RunSink {
public:
    AppendingSink(RunSink& log, std::size_t start) noexcept : log_(log), start_(start) {}
    void ReplaceLogTail(std::size_t from, std::u16string_view text) override {
        log_.ReplaceLogTail(start_ + from, text);
    }
    void SetProgress(int percent) override { log_.SetProgress(percent); }
    void SetBusy() override { log_.SetBusy(); }

private:
    RunSink& log_;
    std::size_t start_;
};

// A sink for a run whose output is read, not shown: it keeps the log's text to itself, its first
// `limit` units only. The bar, when one is given, shows the run busy and no number of it (a
// percentage in a title is none of the bar's): a position given ends the busy state at 0.
class CapturingSink : public RunSink {
public:
    explicit CapturingSink(std::size_t limit, RunSink* bar = nullptr) noexcept : limit_(limit), bar_(bar) {}
    void ReplaceLogTail(std::size_t from, std::u16string_view text) override {
        if (from >= limit_) return;
        text_.resize(std::min(from, text_.size()));
        text_.append(text.substr(0, limit_ - text_.size()));
    }
    void SetProgress(int) override {
        if (bar_) bar_->SetProgress(0);
    }
    void SetBusy() override {
        if (bar_) bar_->SetBusy();
    }
    [[nodiscard]] const std::u16string& Text() const noexcept { return text_; }

private:
    std::size_t limit_;
    RunSink* bar_;
    std::u16string text_;
};

}  // namespace tavirel

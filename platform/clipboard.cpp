#include "platform/clipboard.hpp"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
namespace {

class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) noexcept : open_(OpenClipboard(owner) != 0) {}
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    ~OpenedClipboard() {
        if (open_) CloseClipboard();
    }
    [[nodiscard]] bool Open() const noexcept { return open_; }

private:
    bool open_;
};

std::optional<std::u16string> TextOfOpenClipboard(std::size_t maxLength) {
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const auto* text = static_cast<const char16_t*>(GlobalLock(data));
    if (!text) return std::nullopt;
    // The block may be larger than its text, and nothing promises a NUL inside it: stay within it.
    const std::size_t units = GlobalSize(data) / sizeof(char16_t);
    std::size_t length = 0;
    while (length < units && length <= maxLength && text[length] != u'\0') ++length;
    std::optional<std::u16string> result;
    if (length > 0 && length <= maxLength) result.emplace(text, length);
    GlobalUnlock(data);
    return result;
}

ClipboardTextReader::Result ReadClipboard(std::size_t maxLength) {
    ClipboardTextReader::Result result;
    result.sequence = GetClipboardSequenceNumber();
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        result.opened = true;  // nothing to read is an answer too
        return result;
    }
    const OpenedClipboard clipboard(nullptr);
    result.opened = clipboard.Open();
    if (result.opened) result.text = TextOfOpenClipboard(maxLength);
    return result;
}

}  // namespace

struct ClipboardTextReader::State {
    std::mutex mutex;
    std::chrono::steady_clock::time_point started;
    std::optional<Result> result;  // set by the thread when the read has ended
    bool ended = false;
};

void ClipboardTextReader::Request() {
    asked_ = false;
    if (lastRead_ && *lastRead_ == GetClipboardSequenceNumber()) return;
    const auto now = std::chrono::steady_clock::now();
    if (abandoned_) {
        const std::lock_guard lock(abandoned_->mutex);
        if (!abandoned_->ended) return;  // at most one thread waits on a hung owner
    }
    abandoned_.reset();
    if (reading_) {
        if (now - reading_->started < kTimeLimit) {
            asked_ = true;
            return;
        }
        abandoned_ = std::exchange(reading_, nullptr);
    }
    auto state = std::make_shared<State>();
    state->started = now;
    try {
        std::thread([state, window = window_, message = message_, maxLength = maxLength_] {
            Result result = ReadClipboard(maxLength);
            {
                const std::lock_guard lock(state->mutex);
                state->result = std::move(result);
                state->ended = true;
            }
            PostMessageW(window, message, 0, 0);
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread: no read this time
    }
    reading_ = std::move(state);
}

std::optional<ClipboardTextReader::Result> ClipboardTextReader::Take() {
    if (!reading_) return std::nullopt;
    std::optional<Result> result;
    {
        const std::lock_guard lock(reading_->mutex);
        if (!reading_->ended) return std::nullopt;
        if (std::chrono::steady_clock::now() - reading_->started <= kTimeLimit) result = std::move(reading_->result);
    }
    reading_.reset();
    return result;
}

void ClipboardTextReader::MarkRead(const Result& result) noexcept {
    if (result.opened) lastRead_ = result.sequence;
}

}  // namespace platform

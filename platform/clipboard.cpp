#include "platform/clipboard.hpp"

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

}  // namespace

std::optional<std::u16string> ClipboardText(HWND owner, std::size_t maxLength) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    const OpenedClipboard clipboard(owner);
    if (!clipboard.Open()) return std::nullopt;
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

}  // namespace platform

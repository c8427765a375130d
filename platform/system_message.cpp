#include "platform/system_message.hpp"

#include "platform/text.hpp"

#include <string_view>

namespace platform {

std::u16string SystemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string message = n ? U16(std::wstring_view(buffer, n)) : std::u16string();
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
        message.pop_back();
    return message;
}

}  // namespace platform

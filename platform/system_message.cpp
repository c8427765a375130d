#include "platform/system_message.hpp"

#include "platform/text.hpp"

#include <windows.h>

namespace platform {

std::u16string SystemMessage(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string message = n ? U16(std::wstring_view(buffer, n)) : std::u16string();
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
        message.pop_back();
    if (message.empty()) {
        const std::string number = std::to_string(error);
        message.assign(number.begin(), number.end());
    }
    return message;
}

}  // namespace platform

#include "platform/web_page.hpp"

#include "platform/com_scope.hpp"
#include "platform/dialogs.hpp"
#include "platform/system_library.hpp"
#include "platform/text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace platform {

// shell32 loads here, on the first page opened, not with the program.
void OpenWebPage(std::u16string_view url) {
    static const SystemFunction<decltype(&ShellExecuteW)> shellExecute(L"shell32.dll", "ShellExecuteW");
    if (!shellExecute) return;
    // The shell may hand the address to a COM extension: the thread's COM, started at start-up.
    const std::u16string u(url);
    shellExecute(MainWindowHandle(), L"open", W(u), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace platform

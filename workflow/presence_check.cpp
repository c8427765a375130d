#include "workflow/presence_check.hpp"

#include "platform/com_scope.hpp"
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/system_library.hpp"
#include "platform/text.hpp"
#include "workflow/tools.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace tavirel {
namespace {

// In the user's browser. What the shell answers is not looked at: the user sees the outcome.
// shell32 loads here, on the first page opened, not with the program.
void OpenPage(std::u16string_view url) {
    static const platform::SystemFunction<decltype(&ShellExecuteW)> shellExecute(L"shell32.dll", "ShellExecuteW");
    if (!shellExecute) return;
    const platform::ComScope com;  // the shell may hand the address to a COM extension
    const std::u16string u(url);
    shellExecute(platform::MainWindowHandle(), L"open", platform::W(u), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

bool VerificarDependencias() {
    bool Result = true;
    // The folder of the running executable, never the current directory or the search path.
    const std::u16string AppPath = platform::ApplicationFolder();

    if (!platform::FileExists(AppPath + std::u16string(kYtDlpFileName))) {
        platform::ShowMessage(kYtDlpMissingMessage);
        OpenPage(kYtDlpReleasesUrl);
        Result = false;
    } else if (!platform::FileExists(AppPath + std::u16string(kFfmpegFileName))) {
        if (platform::MessageDlgYesNo(kFfmpegMissingQuestion, platform::MsgDlgType::Warning) ==
            platform::ModalResult::Yes) {
            OpenPage(kFfmpegBuildsUrl);
            Result = false;
        }
    }
    return Result;
}

}  // namespace tavirel

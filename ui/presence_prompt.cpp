#include "ui/presence_prompt.hpp"

#include "platform/dialogs.hpp"
#include "platform/web_page.hpp"
#include "workflow/presence_check.hpp"

namespace tavirel {

bool ConfirmToolsPresent() {
    bool Result = true;
    switch (FindMissingTool()) {
    case MissingTool::YtDlp:
        platform::ShowMessage(kYtDlpMissingMessage);
        platform::OpenWebPage(kYtDlpReleasesUrl);
        Result = false;
        break;
    case MissingTool::Ffmpeg:
        if (platform::MessageDlgYesNo(kFfmpegMissingQuestion, platform::MsgDlgType::Warning) ==
            platform::ModalResult::Yes) {
            platform::OpenWebPage(kFfmpegBuildsUrl);
            Result = false;
        }
        break;
    case MissingTool::None:
        break;
    }
    return Result;
}

}  // namespace tavirel

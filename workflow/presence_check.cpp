#include "workflow/presence_check.hpp"

#include "platform/paths.hpp"
#include "workflow/tools.hpp"

#include <string>

namespace tavirel {

MissingTool FindMissingTool() {
    // The folder of the running executable, never the current directory or the search path.
    const std::u16string AppPath = platform::ApplicationFolder();

    if (!platform::FileExists(AppPath + std::u16string(kYtDlpFileName))) return MissingTool::YtDlp;
    if (!platform::FileExists(AppPath + std::u16string(kFfmpegFileName))) return MissingTool::Ffmpeg;
    return MissingTool::None;
}

}  // namespace tavirel

#include "workflow/deno_check.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "workflow/search_path.hpp"
#include "workflow/tools.hpp"
#include "workflow/web_address.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace tavirel {
namespace {

// Found with any extension yt-dlp's Python would try (deno.exe, npm's deno.cmd).
constexpr std::u16string_view kDenoProgramName = u"deno";

// A folder on a share or on a drive that is not there may take its time to answer, or hang
// the window: only local drives are looked at.
bool OnLocalDrive(const std::u16string& folder) {
    const std::u16string root = DriveRoot(folder);
    if (root.empty()) return false;
    const UINT type = GetDriveTypeW(platform::W(root));
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
}

}  // namespace

bool DenoMissingFor(std::u16string_view address) {
    if (!IsYouTubeAddress(address)) return false;
    const std::u16string appFolder = platform::ApplicationFolder();
    const std::vector<std::u16string> extensions = ProgramExtensions(platform::EnvironmentVariable(u"PATHEXT"));
    for (const std::u16string& folder : SearchFolders(appFolder, platform::EnvironmentVariable(u"PATH"))) {
        // The application folder is where yt-dlp itself is: it answers.
        if (folder != appFolder && !OnLocalDrive(folder)) continue;
        for (const std::u16string& extension : extensions)
            if (platform::FileExists(folder + std::u16string(kDenoProgramName) + extension)) return false;
    }
    return true;
}

}  // namespace tavirel

#include "workflow/deno_check.hpp"

#include "platform/paths.hpp"
#include "workflow/search_path.hpp"
#include "workflow/tools.hpp"
#include "workflow/web_address.hpp"

#include <windows.h>

#include <string>

namespace tavirel {
namespace {

std::u16string PathVariable() { return platform::EnvironmentVariable(u"PATH"); }

}  // namespace

bool DenoMissingFor(std::u16string_view address) {
    if (!IsYouTubeAddress(address)) return false;
    for (const std::u16string& folder : SearchFolders(platform::ApplicationFolder(), PathVariable()))
        if (platform::FileExists(folder + std::u16string(kDenoFileName))) return false;
    return true;
}

}  // namespace tavirel

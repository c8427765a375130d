#include "workflow/deno_check.hpp"

#include "platform/paths.hpp"
#include "workflow/search_path.hpp"
#include "workflow/tools.hpp"
#include "workflow/web_address.hpp"

#include <windows.h>

#include <string>

namespace tavirel {
namespace {

std::u16string PathVariable() {
    std::wstring value(512, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};  // not set (or empty)
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);  // n counts the terminating NUL when the buffer is too small
    }
    return std::u16string(value.begin(), value.end());
}

}  // namespace

bool DenoMissingFor(std::u16string_view address) {
    if (!IsYouTubeAddress(address)) return false;
    for (const std::u16string& folder : SearchFolders(platform::ApplicationFolder(), PathVariable()))
        if (platform::FileExists(folder + std::u16string(kDenoFileName))) return false;
    return true;
}

}  // namespace tavirel

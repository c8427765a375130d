#include "workflow/firefox_cookies.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

#include <windows.h>

#include <string>

namespace tavirel {
namespace {

constexpr std::u16string_view kProfiles = u"\\Mozilla\\Firefox\\Profiles\\";
constexpr std::u16string_view kStoreRoaming = u"\\Packages\\Mozilla.Firefox_n80bbvh6b1yt2\\LocalCache\\Roaming";

bool AnyProfileHoldsCookies(const std::u16string& profiles) {
    const std::u16string pattern = profiles + u"*";
    WIN32_FIND_DATAW found;
    const platform::FindHandle search(FindFirstFileExW(platform::W(pattern), FindExInfoBasic, &found,
                                                       FindExSearchLimitToDirectories, nullptr, 0));
    if (!search.valid()) return false;
    bool present = false;
    do {
        const std::u16string name = platform::U16(found.cFileName);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == u"." || name == u"..") continue;
        present = platform::FileExists(profiles + name + u"\\cookies.sqlite");
    } while (!present && FindNextFileW(search.get(), &found));
    return present;
}

}  // namespace

bool FirefoxCookiesPresent() {
    const std::u16string roaming = platform::EnvironmentVariable(u"APPDATA");
    if (!roaming.empty() && AnyProfileHoldsCookies(roaming + std::u16string(kProfiles))) return true;
    const std::u16string local = platform::EnvironmentVariable(u"LOCALAPPDATA");
    return !local.empty() && AnyProfileHoldsCookies(local + std::u16string(kStoreRoaming) + std::u16string(kProfiles));
}

}  // namespace tavirel

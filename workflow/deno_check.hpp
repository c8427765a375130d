#pragma once
// Before a YouTube download: whether yt-dlp can find Deno, the JavaScript runtime it needs there.
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kDenoMissingQuestion =
    u"Deno.exe não encontrado. Sem ele, downloads do YouTube podem falhar ou oferecer menos formatos. "
    u"Deseja baixar o Deno?";
inline constexpr std::u16string_view kDenoReleasesUrl = u"https://github.com/denoland/deno/releases/latest";

// True when address is a YouTube address and Deno (deno with any PATHEXT extension, as yt-dlp
// finds it) is neither in the application folder nor in a folder named on PATH that is on a
// local drive. Shares and drives that are not there are never looked at (they could hang the
// window), nor is the current directory (SearchPathW would).
[[nodiscard]] bool DenoMissingFor(std::u16string_view address);

}  // namespace tavirel

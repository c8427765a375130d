#pragma once
// Before a YouTube download: whether yt-dlp can find Deno, the JavaScript runtime it needs there.
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kDenoMissingQuestion =
    u"Deno.exe não encontrado. Sem ele, downloads do YouTube podem falhar ou oferecer menos formatos. "
    u"Deseja baixar o Deno?";
inline constexpr std::u16string_view kDenoReleasesUrl = u"https://github.com/denoland/deno/releases/latest";

// True when address is a YouTube address and deno.exe is neither in the application folder nor
// in a folder named on PATH. The current directory is never looked at (SearchPathW would).
[[nodiscard]] bool DenoMissingFor(std::u16string_view address);

}  // namespace tavirel

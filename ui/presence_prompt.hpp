#pragma once
// What the user is told when a tool is missing before a download.
#include <string_view>

namespace tavirel {

// True when the download may go ahead. yt-dlp missing: says so, opens its release page, false.
// Only FFmpeg missing: asks whether to get it; Yes opens its page and gives false, otherwise true.
[[nodiscard]] bool ConfirmToolsPresent();

// True when the download of address may go ahead. A YouTube address with no deno.exe beside
// yt-dlp or on PATH: asks whether to get Deno; Yes opens its page and gives false.
[[nodiscard]] bool ConfirmDenoPresent(std::u16string_view address);

}  // namespace tavirel

#pragma once
// What the user is told when a tool is missing before a download.

namespace tavirel {

// True when the download may go ahead. yt-dlp missing: says so, opens its release page, false.
// Only FFmpeg missing: asks whether to get it; Yes opens its page and gives false, otherwise true.
[[nodiscard]] bool ConfirmToolsPresent();

}  // namespace tavirel

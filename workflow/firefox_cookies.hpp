#pragma once
// Whether yt-dlp can take the cookies of a Firefox this user has: on Windows, Firefox's are the
// only browser cookies it can read (Chrome and Edge encrypt theirs with keys it cannot use).
namespace tavirel {

// True when a folder directly under Firefox's profiles folder holds a cookies.sqlite: the one
// in %APPDATA%, or the Store version's in %LOCALAPPDATA%. These are where yt-dlp looks.
[[nodiscard]] bool FirefoxCookiesPresent();

}  // namespace tavirel

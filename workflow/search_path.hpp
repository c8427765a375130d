#pragma once
// Where a program that yt-dlp uses beside itself is looked for. Text work only.
#include <string>
#include <string_view>
#include <vector>

namespace tavirel {

// The application folder, then each folder named in the PATH variable's value (';'-separated,
// quotes around an entry removed), each ending in a separator. Empty and relative entries are
// left out: they name the current directory or a folder under it, which is never searched.
[[nodiscard]] std::vector<std::u16string> SearchFolders(std::u16string_view appFolder,
                                                        std::u16string_view pathVariable);

}  // namespace tavirel

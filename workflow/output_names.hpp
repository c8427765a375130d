#pragma once
// Names around a download's output: the private work folder beside the chosen file, the fixed
// name yt-dlp writes inside it, and the next free name beside the chosen file.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavirel {

// Every work folder's name starts so; a dot keeps it out of the way on other systems too.
inline constexpr std::u16string_view kWorkFolderPrefix = u".tavirel-";

// ".tavirel-" and the random value as eight lower-case hex digits.
[[nodiscard]] std::u16string WorkFolderName(std::uint32_t random);
// prefix and the random value as eight lower-case hex digits: the name of a private folder of ours.
[[nodiscard]] std::u16string PrivateFolderName(std::u16string_view prefix, std::uint32_t random);
// Whether name is exactly prefix and eight hex digits (either case): a folder a copy of the
// program may have made. Nothing else is ever swept.
[[nodiscard]] bool IsPrivateFolderName(std::u16string_view name, std::u16string_view prefix);

// A work folder kept for a download that could not be moved out: "Tavirel-" and the same
// digits, a visible name that no cleanup of ".tavirel-" folders takes.
[[nodiscard]] std::u16string KeptFolderName(std::u16string_view workFolderName);

// The file yt-dlp is told to write: short, fixed, plain ASCII, with the preset's extension.
[[nodiscard]] std::u16string WorkFileName(std::u16string_view extension);

// path with " (n)" before its extension: "C:\d\nome.mp4", 2 -> "C:\d\nome (2).mp4". A name
// without an extension (or one that is only an extension) gets it at its end.
[[nodiscard]] std::u16string NumberedName(std::u16string_view path, unsigned number);

}  // namespace tavirel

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

// The extensions a program name is tried with, as yt-dlp's Python finds programs: those of the
// PATHEXT variable's value (';'-separated, each starting with a dot), or Windows' default
// ".COM;.EXE;.BAT;.CMD" when it is empty. npm's deno.cmd counts as well as deno.exe.
[[nodiscard]] std::vector<std::u16string> ProgramExtensions(std::u16string_view pathext);

// The root of the drive that folder is on ("C:\", also for "\\?\C:\..."), to ask the system
// what kind of drive it is; empty for a share ("\\server\share", "\\?\UNC\...") or a device.
[[nodiscard]] std::u16string DriveRoot(std::u16string_view folder);

}  // namespace tavirel

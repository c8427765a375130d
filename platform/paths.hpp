#pragma once
// Path and file helpers: the running program's path, the application folder, file presence,
// the environment's variables.
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable (never taken from the command line).
[[nodiscard]] std::u16string ParamStr0();

// The directory part of a path, ending in its separator ("" when there is none).
[[nodiscard]] std::u16string ExtractFilePath(std::u16string_view path);

// The folder of the running executable, ending in a path separator.
[[nodiscard]] std::u16string ApplicationFolder();

// The value of an environment variable of this process; empty when it is not set.
[[nodiscard]] std::u16string EnvironmentVariable(std::u16string_view name);

// True when a file (not a folder) exists at path; symbolic links are followed.
[[nodiscard]] bool FileExists(std::u16string_view path);

}  // namespace platform

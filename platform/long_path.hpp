#pragma once
// Extended-length ("\\?\") forms of full paths. The plain file functions stop at MAX_PATH
// unless the program's manifest says longPathAware and the system has LongPathsEnabled; the
// extended forms reach about 32,767 characters on every Windows. They are taken literally
// (no '/' for '\', no "." or "..", trailing dots and spaces kept), so only full paths get one.
// https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kMaxPath = 260;
// A folder must leave room for an 8.3 name: CreateDirectoryW takes at most MAX_PATH - 12.
inline constexpr std::size_t kLongPathFrom = kMaxPath - 12;

// "C:\a" -> "\\?\C:\a", "\\server\share\a" -> "\\?\UNC\server\share\a", with '/' written as
// '\'. A path already in an extended or device form ("\\?\", "\\.\", "\??\") and any path that
// is not full (relative, rooted without a drive, a drive without a root) come back unchanged:
// a prefix would change what they name.
[[nodiscard]] std::u16string ExtendedPath(std::u16string_view path);

// The extended form of a path of kLongPathFrom characters or more, the path itself otherwise.
[[nodiscard]] std::u16string LongPathForm(std::u16string_view path);

}  // namespace platform

#pragma once
// Pages the program opens, noted instead of shown: Wine hands an address opened through the shell
// to the browser named in its WineBrowser setting, here a command that appends it to a file.
#include <string>

namespace tavirel::test {

// Points the browser setting at that command, for a log in C:\<folder>\ (made when missing);
// returns the log's path, or empty when the setting could not be written. Wine's launcher reads
// the setting into 256 characters, so the folder name is kept short.
[[nodiscard]] std::wstring RecordOpenedPages(const std::wstring& folder);

}  // namespace tavirel::test

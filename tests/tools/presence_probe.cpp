// Test tool: runs the presence check in a process of its own, so a test can place it in any
// folder and start it from any current directory, and reports the answer by exit code.
// With an argument, the Deno check for that address follows, as before a download.
#include "ui/presence_prompt.hpp"

#include <windows.h>

#include <string>

namespace {
constexpr int kGoAhead = 10;  // the check answered true
constexpr int kStop = 20;     // it answered false
constexpr int kError = 30;
}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        if (!tavirel::ConfirmToolsPresent()) return kStop;
        if (argc > 1) {
            const std::wstring address(argv[1]);
            if (!tavirel::ConfirmDenoPresent(std::u16string(address.begin(), address.end()))) return kStop;
        }
        return kGoAhead;
    } catch (...) {
        return kError;
    }
}

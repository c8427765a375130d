// Test tool: runs the presence check in a process of its own, so a test can place it in any
// folder and start it from any current directory, and reports the answer by exit code.
#include "ui/presence_prompt.hpp"

#include <windows.h>

namespace {
constexpr int kGoAhead = 10;  // the check answered true
constexpr int kStop = 20;     // it answered false
constexpr int kError = 30;
}  // namespace

int wmain() {
    try {
        return tavirel::ConfirmToolsPresent() ? kGoAhead : kStop;
    } catch (...) {
        return kError;
    }
}

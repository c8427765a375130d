// Start-up of Tavirel: the application object, the style, the main window, the message loop.
// The program reads no command-line arguments and no environment variables.
#include "platform/application.hpp"
#include "platform/com_scope.hpp"
#include "platform/style_manager.hpp"
#include "ui/MainForm.hpp"
#include "workflow/cleanup.hpp"

#include <windows.h>

namespace {

constexpr unsigned long kCleanupAtExitMs = 10'000;

// Runs the program in the thread's COM; returns the exit code. The forms (and the COM objects
// they hold) go before COM does.
int RunProgram() {
    using platform::Application;
    try {
        Application.Initialize();
        Application.MainFormOnTaskBar = true;
        // Not examined: without the style the program goes on with the standard look.
        platform::TStyleManager::TrySetStyle(u"Carbon", true);
        Application.CreateForm(Form1);
        Application.Run();
        // A cancelled download's work folder goes once its tool has ended: let that finish.
        (void)tavirel::WaitForCleanup(kCleanupAtExitMs);
    } catch (...) {
        // An error that escapes start-up is reported, and the program ends as failed.
        Application.HandleException(nullptr);
        Application.DestroyForms();
        return 1;
    }
    // The forms go while the program's own state is still there, not among the destructors
    // of static objects after the return.
    Application.DestroyForms();
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Once for the program's life, ended after the message loop (platform/com_scope.hpp). Where
    // it fails the save dialog falls back to the legacy one and the taskbar shows no progress.
    const platform::ComScope com;
    return RunProgram();
}

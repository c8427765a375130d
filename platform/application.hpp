#pragma once
// The application object: initialisation, the forms, the message loop, and the handler that
// shows an error's message and lets the program go on.
#include "platform/forms.hpp"

#include <functional>
#include <memory>
#include <vector>

#include <windows.h>

namespace platform {

class TApplication : public TObject {
public:
    TApplication() = default;
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Common controls for the thread that runs the forms. COM is the start-up's to hold
    // (platform/com_scope.hpp).
    void Initialize();

    // The main form owns its taskbar button (caption and icon); set before CreateForm.
    bool MainFormOnTaskBar = false;

    // Creates a form of that class, owned by the application; the first becomes the main form,
    // which message boxes and dialogs are modal to and whose closing ends Run.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference) {
        auto form = std::make_unique<TFormClass>();
        reference = form.get();
        AddForm(std::move(form));
    }

    // Shows the main form and runs the message loop until it closes.
    void Run();
    // Handles the messages waiting in the queue, then returns. After WM_QUIT, Terminated().
    void ProcessMessages();
    [[nodiscard]] bool Terminated() const noexcept { return terminated_; }
    // Handles messages as they come for up to ms (a wait that leaves the windows answering).
    // False as soon as WM_QUIT came or stop() says so, true when the time is up.
    [[nodiscard]] bool ProcessMessagesFor(unsigned long ms, const std::function<bool()>& stop);

    // Call inside a catch block: shows the exception's message in a message box; the program
    // goes on. Never throws.
    void HandleException(TObject* Sender) noexcept;

    [[nodiscard]] TForm* MainForm() const noexcept { return mainForm_; }

    // Destroys the forms, newest first. Called before the program returns from its entry
    // point; the destructor does it too for a program that did not.
    void DestroyForms() noexcept;

private:
    void AddForm(std::unique_ptr<TForm> form);
    // One message: the form's own keys first, then the usual translation and dispatch.
    void Dispatch(MSG& msg);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication Application;

}  // namespace platform

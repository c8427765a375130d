#pragma once
// Finds a real message box (dialog class #32770) by its caption, reads what it shows and
// presses one of its buttons, as a user would. Works on a box of this process, shown by
// another thread that sits inside MessageBoxW, and on a box of another process.
//
// In the same process, answer from a second thread while the test's thread shows the box:
//     MessageBoxAnswerer answer(IDOK);         // starts waiting at once
//     platform::ShowMessage(u"...");           // returns when the answerer has pressed OK
//     const auto box = answer.Result();        // what it saw (nullopt: no box in time)
//     EXPECT_EQ(box->text, u"...");
//
// For another process, from the test's own thread:
//     const auto box = WaitForMessageBox(pi.dwProcessId);
//     ASSERT_TRUE(box);  ...checks...
//     ASSERT_TRUE(PressButton(*box, IDYES));
//     ASSERT_TRUE(WaitForMessageBoxClosed(*box));
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavirel::test {

inline constexpr DWORD kAnyProcess = 0;
inline constexpr std::u16string_view kProgramTitle = u"Tavirel";
// Long enough for a loaded machine; only there to stop a test that would hang.
inline constexpr std::chrono::milliseconds kBoxTimeout{60000};

struct DialogButton {
    int id = 0;               // IDOK, IDYES, IDNO, ...
    std::u16string caption;   // as shown, with its mnemonic '&' (its language is the system's)
};

struct MessageBoxInfo {
    HWND window = nullptr;
    DWORD processId = 0;
    HWND owner = nullptr;              // the window it is modal to, or null
    std::u16string caption;
    std::u16string text;               // the message itself
    std::vector<DialogButton> buttons; // in the box's order
    HICON icon = nullptr;              // null when the box shows none; compare in its own process only

    [[nodiscard]] std::vector<int> ButtonIds() const;
};

// The visible message box with this caption that belongs to processId (kAnyProcess: any process
// of this Wine prefix or desktop), read once; nullopt when there is none now.
[[nodiscard]] std::optional<MessageBoxInfo> FindMessageBox(DWORD processId = GetCurrentProcessId(),
                                                           std::u16string_view caption = kProgramTitle);

// Polls FindMessageBox until a box appears or the timeout passes.
[[nodiscard]] std::optional<MessageBoxInfo> WaitForMessageBox(DWORD processId = GetCurrentProcessId(),
                                                              std::u16string_view caption = kProgramTitle,
                                                              std::chrono::milliseconds timeout = kBoxTimeout);

// Clicks the button with this id (the box ends as if the user had clicked it);
// false when the box has no such button or has gone.
[[nodiscard]] bool PressButton(const MessageBoxInfo& box, int id);

// True once the box's window no longer exists; false when it is still there at the timeout.
[[nodiscard]] bool WaitForMessageBoxClosed(const MessageBoxInfo& box,
                                           std::chrono::milliseconds timeout = kBoxTimeout);

// Answers the next message box of a process from a thread of its own: waits for it, records it,
// presses the button and waits for it to close. Construct it before the box is shown.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(int buttonId, DWORD processId = GetCurrentProcessId(),
                                std::u16string caption = std::u16string(kProgramTitle),
                                std::chrono::milliseconds timeout = kBoxTimeout);
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
    ~MessageBoxAnswerer();  // waits for the thread

    // Waits for the thread; the box it saw, or nullopt when none appeared in time.
    [[nodiscard]] std::optional<MessageBoxInfo> Result();
    // Whether the button was found, pressed and the box closed (valid after Result()).
    [[nodiscard]] bool Answered() const noexcept { return answered_; }

private:
    void Join();

    std::optional<MessageBoxInfo> seen_;
    bool answered_ = false;
    std::thread thread_;
};

}  // namespace tavirel::test

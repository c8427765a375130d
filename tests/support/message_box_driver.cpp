#include "tests/support/message_box_driver.hpp"

#include "platform/text.hpp"

#include <iterator>
#include <utility>

namespace tavirel::test {
namespace {

using platform::U16;

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr int kMessageTextId = 0xFFFF;  // the static control that holds a message box's text

// The window's own text, read without sending it a message: safe whatever its thread is doing
// and across processes.
std::u16string TextOf(HWND hwnd) {
    wchar_t buffer[4096];
    const int n = InternalGetWindowText(hwnd, buffer, static_cast<int>(std::size(buffer)));
    return U16(std::wstring_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t buffer[256];
    const int n = GetClassNameW(hwnd, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Window class names compare without regard to case.
bool SameClass(const std::wstring& cls, const wchar_t* name) {
    return CompareStringOrdinal(cls.c_str(), static_cast<int>(cls.size()), name, -1, TRUE) == CSTR_EQUAL;
}

struct Search {
    DWORD processId;
    std::u16string_view caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM param) {
    auto& s = *reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (s.processId != kAnyProcess && pid != s.processId) return TRUE;
    if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770" || TextOf(hwnd) != s.caption) return TRUE;
    s.found = hwnd;
    return FALSE;
}

struct Reading {
    MessageBoxInfo* box;
    std::u16string firstStaticText;
};

BOOL CALLBACK ReadChild(HWND hwnd, LPARAM param) {
    auto& r = *reinterpret_cast<Reading*>(param);
    if (GetParent(hwnd) != r.box->window || !IsWindowVisible(hwnd)) return TRUE;
    const std::wstring cls = ClassOf(hwnd);
    const int id = GetDlgCtrlID(hwnd);
    if (SameClass(cls, L"Button")) {
        r.box->buttons.push_back({id, TextOf(hwnd)});
    } else if (SameClass(cls, L"Static")) {
        if ((GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR icon = 0;
            if (SendMessageTimeoutW(hwnd, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon))
                r.box->icon = reinterpret_cast<HICON>(icon);
        } else if (id == kMessageTextId) {
            r.box->text = TextOf(hwnd);
        } else if (r.firstStaticText.empty()) {
            r.firstStaticText = TextOf(hwnd);
        }
    }
    return TRUE;
}

}  // namespace

std::vector<int> MessageBoxInfo::ButtonIds() const {
    std::vector<int> ids;
    for (const auto& b : buttons) ids.push_back(b.id);
    return ids;
}

std::optional<MessageBoxInfo> FindMessageBox(DWORD processId, std::u16string_view caption) {
    Search search{processId, caption};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return std::nullopt;

    MessageBoxInfo box;
    box.window = search.found;
    GetWindowThreadProcessId(box.window, &box.processId);
    box.owner = GetWindow(box.window, GW_OWNER);
    box.caption = TextOf(box.window);
    Reading reading{&box, {}};
    EnumChildWindows(box.window, ReadChild, reinterpret_cast<LPARAM>(&reading));
    if (box.text.empty()) box.text = std::move(reading.firstStaticText);  // a box laid out differently
    return box;
}

std::optional<MessageBoxInfo> WaitForMessageBox(DWORD processId, std::u16string_view caption,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto box = FindMessageBox(processId, caption)) return box;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

bool PressButton(const MessageBoxInfo& box, int id) {
    const HWND button = GetDlgItem(box.window, id);
    if (!IsWindow(box.window) || !button) return false;
    // What a click on the button sends to its dialog.
    return PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

bool WaitForMessageBoxClosed(const MessageBoxInfo& box, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (IsWindow(box.window)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

MessageBoxAnswerer::MessageBoxAnswerer(int buttonId, DWORD processId, std::u16string caption,
                                       std::chrono::milliseconds timeout)
    : thread_([this, buttonId, processId, caption = std::move(caption), timeout] {
          try {  // nothing may leave a thread's entry
              seen_ = WaitForMessageBox(processId, caption, timeout);
              answered_ = seen_ && PressButton(*seen_, buttonId) && WaitForMessageBoxClosed(*seen_, timeout);
          } catch (...) {
              answered_ = false;
          }
      }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() { Join(); }

std::optional<MessageBoxInfo> MessageBoxAnswerer::Result() {
    Join();
    return seen_;
}

void MessageBoxAnswerer::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tavirel::test

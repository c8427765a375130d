#include "tests/support/save_dialog_driver.hpp"

#include <thread>

namespace tavirel::test {
namespace {

struct Search {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[16]{};
    GetClassNameW(hwnd, cls, 16);
    if (pid == search->pid && IsWindowVisible(hwnd) && lstrcmpW(cls, L"#32770") == 0 && FileNameBox(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

struct BoxSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t cls[16]{};
    GetClassNameW(hwnd, cls, 16);
    const int id = GetDlgCtrlID(hwnd);
    // 1152: the item dialog's file-name edit; 1148: the legacy dialog's file-name combo's edit.
    if (lstrcmpW(cls, L"Edit") == 0 && (id == 1152 || id == 1148) && IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FileNameBox(HWND dialog) {
    BoxSearch search;
    EnumChildWindows(dialog, FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindSaveDialog(DWORD pid) {
    Search search{pid};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForSaveDialog(DWORD pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND found = FindSaveDialog(pid)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it finish its set-up
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

HWND WaitForOverwritePrompt(DWORD pid, HWND saveDialog, std::chrono::milliseconds timeout) {
    struct Ctx {
        DWORD pid;
        HWND save;
        HWND found = nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Ctx ctx{pid, saveDialog};
        EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                auto* c = reinterpret_cast<Ctx*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(h, &owner);
                wchar_t cls[16]{};
                GetClassNameW(h, cls, 16);
                if (owner == c->pid && h != c->save && IsWindowVisible(h) && lstrcmpW(cls, L"#32770") == 0 &&
                    !FileNameBox(h)) {
                    c->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&ctx));
        if (ctx.found) return ctx.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

void AnswerPrompt(HWND prompt, int buttonId) {
    PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(prompt, buttonId)));
}

bool SaveAs(HWND dialog, const std::wstring& name) {
    HWND box = FileNameBox(dialog);
    if (!box) return false;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    PressSave(dialog);
    return true;
}

void PressSave(HWND dialog) {
    // Posted, because pressing Save may open the overwrite prompt, which blocks until answered.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

std::wstring FileNameText(HWND dialog) {
    HWND box = FileNameBox(dialog);
    if (!box) return {};
    std::wstring text(static_cast<std::size_t>(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(box, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

void PressCancel(HWND dialog) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
}

}  // namespace tavirel::test

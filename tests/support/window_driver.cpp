#include "tests/support/window_driver.hpp"

#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <commctrl.h>

#include <thread>
#include <utility>

namespace tavirel::test {
namespace {

using Clock = std::chrono::steady_clock;

const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U16(std::wstring_view s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }

// Physical pixels for every window the driver reads, whatever DPI the program runs at.
struct DpiAware {
    DpiAware() {
        using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        auto set = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
        if (set) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
};
const DpiAware g_dpiAware;

constexpr UINT kReplyTimeoutMs = 10000;

}  // namespace

std::wstring BinFolder() {
    return std::wstring(platform::W(platform::ApplicationFolder()));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- AppProcess ----

AppProcess AppProcess::Start(const std::wstring& exe, const std::wstring& folder) {
    AppProcess app;
    std::wstring dir = folder.empty() ? exe.substr(0, exe.find_last_of(L"\\/") + 1) : folder;
    StartedProcess started = StartProcess(exe, L"\"" + exe + L"\"", {.folder = dir});
    app.error_ = started.error;
    app.process_ = std::move(started.process);
    app.id_ = started.id;
    return app;
}

AppProcess AppProcess::StartWithLibrary(const std::wstring& exe, const std::wstring& library) {
    AppProcess app;
    const std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/") + 1);
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, dir.c_str(), &si,
                        &pi)) {
        app.error_ = GetLastError();
        return app;
    }
    platform::KernelHandle process(pi.hProcess);
    const platform::KernelHandle thread(pi.hThread);
    // A user APC queued to the suspended first thread runs as soon as the loader has set the
    // process up, before the program's entry point: it loads the DLL there. The system DLLs sit
    // at the same address in every process, so this process's LoadLibraryW is the child's too.
    const std::size_t bytes = (library.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const auto load = reinterpret_cast<PAPCFUNC>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    if (!remote || !load || !WriteProcessMemory(process.get(), remote, library.c_str(), bytes, nullptr) ||
        !QueueUserAPC(load, thread.get(), reinterpret_cast<ULONG_PTR>(remote)) ||
        ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        app.error_ = GetLastError();
        TerminateProcess(process.get(), 1);
        return app;
    }
    app.process_ = std::move(process);
    app.id_ = pi.dwProcessId;
    return app;
}

AppProcess::AppProcess(AppProcess&& other) noexcept
    : process_(std::move(other.process_)), id_(std::exchange(other.id_, 0)), error_(other.error_) {}

AppProcess& AppProcess::operator=(AppProcess&& other) noexcept {
    if (this != &other) {
        Close();
        process_ = std::move(other.process_);
        id_ = std::exchange(other.id_, 0);
        error_ = other.error_;
    }
    return *this;
}

AppProcess::~AppProcess() { Close(); }

void AppProcess::Close() noexcept {
    if (!process_) return;
    Terminate();
    process_.reset();
}

HWND AppProcess::WaitForMainWindow(std::u16string_view caption, std::chrono::milliseconds timeout) const {
    HWND found = nullptr;
    (void)WaitUntil([&] { return (found = FindTopLevelWindow(id_, caption)) != nullptr || !Running(); }, timeout);
    return found;
}

bool AppProcess::Running() const noexcept {
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool AppProcess::WaitForExit(std::chrono::milliseconds timeout) const {
    if (!process_) return true;
    return WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

std::optional<DWORD> AppProcess::ExitCode() const {
    DWORD code = 0;
    if (!process_ || !GetExitCodeProcess(process_.get(), &code) || code == STILL_ACTIVE) return std::nullopt;
    return code;
}

void AppProcess::Terminate() noexcept {
    if (Running()) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), static_cast<DWORD>(kWindowTimeout.count()));
    }
}

// ---- Windows ----

HWND FindTopLevelWindow(DWORD processId, std::u16string_view caption) {
    struct Search {
        DWORD pid;
        std::u16string_view caption;
        HWND found;
    } search{processId, caption, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
            if (Text(hwnd) != s->caption) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::u16string ClassName(HWND hwnd) {
    wchar_t name[256];
    const int n = GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    return U16(std::wstring_view(name, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::u16string Text(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &length)) return {};
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, kReplyTimeoutMs, &got))
        return {};
    buffer.resize(got);
    return U16(buffer);
}

RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT RectInParent(HWND hwnd) {
    RECT r = WindowRect(hwnd);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE ClientSize(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::vector<ChildWindow> Children(HWND parent) {
    std::vector<ChildWindow> out;
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        ChildWindow c;
        c.hwnd = h;
        c.className = ClassName(h);
        c.rect = RectInParent(h);
        c.text = Text(h);
        c.style = GetWindowLongPtrW(h, GWL_STYLE);
        c.exStyle = GetWindowLongPtrW(h, GWL_EXSTYLE);
        c.id = GetDlgCtrlID(h);
        out.push_back(std::move(c));
    }
    return out;
}

HWND FindChild(HWND parent, std::wstring_view className, HWND after) {
    const std::wstring name(className);
    return FindWindowExW(parent, after, name.c_str(), nullptr);
}

bool SetText(HWND hwnd, std::u16string_view text) {
    const std::u16string t(text);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(t)), SMTO_ABORTIFHUNG,
                               kReplyTimeoutMs, &result) != 0;
}

void TypeText(HWND hwnd, std::u16string_view text) {
    for (char16_t c : text) PostMessageW(hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
}

void PostKey(HWND hwnd, UINT virtualKey) {
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    PostMessageW(hwnd, WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(hwnd, WM_KEYUP, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
}

std::vector<std::u16string> ComboItems(HWND combo) {
    std::vector<std::u16string> items;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == CB_ERR) break;
        std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
        const auto got = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        items.push_back(U16(buffer));
    }
    return items;
}

int ComboSelection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

bool SelectComboItem(HWND combo, int index) {
    if (SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != index) return false;
    PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return true;
}

HWND ComboEdit(HWND combo) { return FindWindowExW(combo, nullptr, L"Edit", nullptr); }

ProgressRange GetProgressRange(HWND bar) {
    return {static_cast<int>(SendMessageW(bar, PBM_GETRANGE, TRUE, 0)),
            static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0))};
}

int ProgressPosition(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }

bool ProgressBusy(HWND bar) { return (GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0; }

void PostClick(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

bool SendClick(HWND button, std::chrono::milliseconds timeout) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeout.count()), &result) != 0;
}

void PostClose(HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }

HWND FocusedWindow(HWND anyWindowOfThread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindowOfThread, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

Capture CaptureClient(HWND hwnd) {
    Capture c;
    const SIZE size = ClientSize(hwnd);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    if (size.cx <= 0 || size.cy <= 0) return c;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = size.cx;
    bi.bmiHeader.biHeight = -size.cy;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, size.cx, size.cy, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        SelectObject(memory, old);
        c.width = size.cx;
        c.height = size.cy;
        const auto* p = static_cast<const std::uint32_t*>(bits);
        c.pixels.assign(p, p + static_cast<std::size_t>(size.cx) * size.cy);
        for (auto& px : c.pixels) px &= 0x00FFFFFF;  // BGRA in memory is 0x00RRGGBB as a number
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return c;
}

int Brightness(std::uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (r * 299 + g * 587 + b * 114) / 1000;
}

// ---- LogPixels ----

ScopedLogPixels::ScopedLogPixels(DWORD dpi) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
        previous_ = value;
    ok_ = RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
          ERROR_SUCCESS;
    RegCloseKey(key);
}

ScopedLogPixels::~ScopedLogPixels() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (previous_) RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*previous_), sizeof(DWORD));
    else RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
}

}  // namespace tavirel::test

// The second yardstick for Tavirel's start-up: plain Win32 making the same window as Tavirel's
// main window, with the same eight common controls at their places in the same font (Segoe UI
// 9pt), and nothing else: no layout reader, no style, no icon, no settings.
//   bench_same_controls.exe save-dialog
// also shows the system's save dialog once, as Tavirel shows it for a download (the common item
// dialog, one filter): the yardstick of memory after a download, since what the dialog loads
// stays in the process.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cwchar>

namespace {

constexpr UINT kShowSaveDialog = WM_APP + 1;

// Shown and left as the user leaves it (the benchmark cancels it); everything released after.
void ShowSaveDialog(HWND owner) {
    IFileSaveDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return;
    const COMDLG_FILTERSPEC filter{L"mp4 File", L"*.mp4"};
    dialog->SetFileTypes(1, &filter);
    dialog->SetDefaultExtension(L"mp4");
    (void)dialog->Show(owner);
    dialog->Release();
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == kShowSaveDialog) {
        ShowSaveDialog(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Control {
    DWORD exStyle;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int left, top, width, height;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
    const bool saveDialog = commandLine && std::wcsstr(commandLine, L"save-dialog");
    if (saveDialog && FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 1;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"SameControls";
    if (!RegisterClassW(&wc)) return 1;
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, 540, 273};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const HWND window = CreateWindowExW(0, wc.lpszClassName, L"Download videos YouTube", style,
                                        (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                        (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr,
                                        instance, nullptr);
    if (!window) return 1;
    const HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const Control controls[] = {
        {0, L"STATIC", L"Url", child | SS_LEFTNOWORDWRAP, 32, 26, 15, 15},
        {0, L"STATIC", L"Formato", child | SS_LEFTNOWORDWRAP, 24, 72, 45, 15},
        {0, L"STATIC", L"Log", child | SS_LEFTNOWORDWRAP, 24, 112, 20, 15},
        {WS_EX_CLIENTEDGE, L"EDIT", L"https://www.youtube.com/watch?v=aqz-KE-bpKQ",
         child | WS_TABSTOP | ES_AUTOHSCROLL, 72, 24, 433, 23},
        {0, L"COMBOBOX", L"", child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS, 72,
         64, 145, 23 * 9},
        {WS_EX_CLIENTEDGE, L"EDIT", L"MemoLog", child | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 72,
         104, 433, 89},
        {0, L"BUTTON", L"Download", child | WS_TABSTOP | BS_PUSHBUTTON, 430, 216, 75, 25},
        {0, PROGRESS_CLASSW, L"", child, 0, 247, 540, 26},
    };
    HWND combo = nullptr;
    for (const Control& c : controls) {
        const HWND h = CreateWindowExW(c.exStyle, c.className, c.text, c.style, c.left, c.top, c.width, c.height,
                                       window, nullptr, instance, nullptr);
        if (!h) return 1;
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (c.className[0] == L'C') combo = h;
    }
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Vídeo (MP4)"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Áudio (MP3)"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ShowWindow(window, show);
    UpdateWindow(window);
    if (saveDialog) PostMessageW(window, kShowSaveDialog, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(font);
    if (saveDialog) CoUninitialize();
    return static_cast<int>(msg.wParam);
}

// Test DLL, loaded into Tavirel.exe before its first instruction (AppProcess::StartWithLibrary):
// it records what the program's own code (not the system's DLLs, which may pair calls of their
// own) asks of COM and of the window manager, and answers SPI_GETHIGHCONTRAST as the test says,
// in the shared memory the test made (tests/gui/hook/system_hook.hpp).
//
// The program binds ole32 and dwmapi at run time (GetProcAddress), so those calls are caught in
// the export tables: GetProcAddress, which reads the table when asked, hands out a jump here.
// ole32's entries forward to combase where combase has the functions (Windows 8 and later, Wine):
// then combase's table is the one changed. user32 is imported: the program's import slot is.
#include "tests/gui/hook/system_hook.hpp"
#include "tests/support/image_patch.hpp"

#include <dwmapi.h>
#include <objbase.h>

namespace {

using namespace tavirel::test;

using InitializeFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using UninitializeFn = void(WINAPI*)();
using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using ParametersFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);

InitializeFn g_initialize = nullptr;
UninitializeFn g_uninitialize = nullptr;
SetAttributeFn g_setAttribute = nullptr;
ParametersFn g_parameters = nullptr;
SystemRecord* g_record = nullptr;

bool FromProgram(const void* caller) { return InImage(GetModuleHandleW(nullptr), caller); }

BOOL CALLBACK CountVisible(HWND hwnd, LPARAM lp) {
    if (IsWindowVisible(hwnd)) ++*reinterpret_cast<LONG*>(lp);
    return TRUE;
}

// The next free place of a list, or null when it is full (the count still grows).
template <class Event>
Event* Claim(volatile LONG& count, Event* events) {
    const LONG at = InterlockedIncrement(&count) - 1;
    return at < SystemRecord::kMaxEvents ? &events[at] : nullptr;
}

void RecordCom(ComCall call, DWORD flags, HRESULT result) {
    LONG windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountVisible, reinterpret_cast<LPARAM>(&windows));
    if (ComEvent* e = Claim(g_record->comCount, g_record->com)) *e = {call, GetCurrentThreadId(), flags, result, windows};
}

__attribute__((noinline)) HRESULT WINAPI WatchedInitialize(LPVOID reserved, DWORD flags) {
    const void* caller = __builtin_return_address(0);
    const HRESULT hr = g_initialize(reserved, flags);
    if (FromProgram(caller)) RecordCom(ComCall::Initialize, flags, hr);
    return hr;
}

__attribute__((noinline)) void WINAPI WatchedUninitialize() {
    const void* caller = __builtin_return_address(0);
    if (FromProgram(caller)) RecordCom(ComCall::Uninitialize, 0, S_OK);
    g_uninitialize();
}

__attribute__((noinline)) HRESULT WINAPI WatchedSetAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
    const void* caller = __builtin_return_address(0);
    const HRESULT hr = static_cast<LONG>(attribute) == g_record->refusedAttribute
                           ? E_INVALIDARG
                           : g_setAttribute(hwnd, attribute, value, size);
    if (FromProgram(caller)) {
        const BOOL on = value && size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : FALSE;
        if (DwmEvent* e = Claim(g_record->dwmCount, g_record->dwm)) *e = {attribute, on, hr};
    }
    return hr;
}

BOOL WINAPI WatchedParameters(UINT action, UINT param, PVOID data, UINT flags) {
    const BOOL ok = g_parameters(action, param, data, flags);
    if (ok && action == SPI_GETHIGHCONTRAST && data && g_record->highContrast == 1)
        static_cast<HIGHCONTRASTW*>(data)->dwFlags |= HCF_HIGHCONTRASTON;
    return ok;
}

template <class F>
F RedirectIn(const wchar_t* const* modules, const char* name, void* watcher) {
    for (const wchar_t* const* m = modules; *m; ++m)
        if (HMODULE module = GetModuleHandleW(*m))
            if (void* original = RedirectExport(module, name, watcher)) return reinterpret_cast<F>(original);
    return nullptr;
}

void Start() {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSystemHookName);
    if (!mapping) return;
    g_record = static_cast<SystemRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SystemRecord)));
    CloseHandle(mapping);  // the view keeps it
    if (!g_record) return;
    // This DLL imports ole32 and dwmapi, so they (and combase behind ole32) are loaded by now.
    static const wchar_t* const com[] = {L"combase.dll", L"ole32.dll", nullptr};
    static const wchar_t* const dwm[] = {L"dwmapi.dll", nullptr};
    g_initialize = RedirectIn<InitializeFn>(com, "CoInitializeEx", reinterpret_cast<void*>(&WatchedInitialize));
    g_uninitialize = RedirectIn<UninitializeFn>(com, "CoUninitialize", reinterpret_cast<void*>(&WatchedUninitialize));
    g_setAttribute =
        RedirectIn<SetAttributeFn>(dwm, "DwmSetWindowAttribute", reinterpret_cast<void*>(&WatchedSetAttribute));
    g_parameters = reinterpret_cast<ParametersFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoW")));
    const bool parameters =
        g_parameters && RedirectImport(GetModuleHandleW(nullptr), reinterpret_cast<void*>(g_parameters),
                                       reinterpret_cast<void*>(&WatchedParameters)) > 0;
    InterlockedExchange(&g_record->ready, g_initialize && g_uninitialize && g_setAttribute && parameters ? 1 : -1);
}

}  // namespace

// Keeps ole32 and dwmapi among this DLL's imports.
extern "C" __declspec(dllexport) void SystemHookKeepImports() {
    CoTaskMemFree(nullptr);
    BOOL composited = FALSE;
    (void)DwmIsCompositionEnabled(&composited);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        Start();
    }
    return TRUE;
}

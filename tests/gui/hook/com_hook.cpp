// Test DLL, loaded into Tavirel.exe before its first instruction (AppProcess::Start with an early
// library): it records each CoInitializeEx and CoUninitialize called from the program's own code
// (not from the system's DLLs, which may pair their own calls) in the shared memory the test made.
//
// The program binds ole32 at run time (GetProcAddress), so the calls are caught in the export
// table: the entry of each function points to a jump to this DLL, and GetProcAddress, which reads
// the table when asked, hands out the jump. ole32's entries forward to combase where combase has
// the functions (Windows 8 and later, Wine): then combase's table is the one changed.
#include "tests/gui/hook/com_hook.hpp"

#include <objbase.h>

#include <cstring>

namespace {

using tavirel::test::ComCall;
using tavirel::test::ComRecord;
using tavirel::test::kComHookName;

using InitializeFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using UninitializeFn = void(WINAPI*)();

InitializeFn g_initialize = nullptr;
UninitializeFn g_uninitialize = nullptr;
ComRecord* g_record = nullptr;

bool InImage(HMODULE module, const void* address) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* p = static_cast<const BYTE*>(address);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

BOOL CALLBACK CountVisible(HWND hwnd, LPARAM lp) {
    if (IsWindowVisible(hwnd)) ++*reinterpret_cast<LONG*>(lp);
    return TRUE;
}

void Record(ComCall call, DWORD flags, HRESULT result) {
    if (!g_record) return;
    LONG windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountVisible, reinterpret_cast<LPARAM>(&windows));
    const LONG at = InterlockedIncrement(&g_record->count) - 1;
    if (at >= ComRecord::kMaxEvents) return;
    g_record->events[at] = {call, GetCurrentThreadId(), flags, result, windows};
}

bool FromProgram(const void* caller) { return InImage(GetModuleHandleW(nullptr), caller); }

__attribute__((noinline)) HRESULT WINAPI WatchedInitialize(LPVOID reserved, DWORD flags) {
    const void* caller = __builtin_return_address(0);
    const HRESULT hr = g_initialize(reserved, flags);
    if (FromProgram(caller)) Record(ComCall::Initialize, flags, hr);
    return hr;
}

__attribute__((noinline)) void WINAPI WatchedUninitialize() {
    const void* caller = __builtin_return_address(0);
    if (FromProgram(caller)) Record(ComCall::Uninitialize, 0, S_OK);
    g_uninitialize();
}

// Memory within 2 GB above the module, where an export table's 32-bit offset can point.
BYTE* ReserveNear(HMODULE module) {
    const auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    constexpr ULONG_PTR kGranularity = 0x10000;
    ULONG_PTR at = (reinterpret_cast<ULONG_PTR>(base) + nt->OptionalHeader.SizeOfImage + kGranularity - 1) &
                   ~(kGranularity - 1);
    for (; at < reinterpret_cast<ULONG_PTR>(base) + 0x7FFF0000; at += kGranularity) {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof(info))) break;
        if (info.State != MEM_FREE) continue;
        if (void* p = VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE))
            return static_cast<BYTE*>(p);
    }
    return nullptr;
}

// Points the module's export `name` to `watcher` and gives the address it had; nothing is
// changed (and null returned) when the module forwards the name elsewhere or lacks it.
void* Redirect(HMODULE module, const char* name, void* watcher) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return nullptr;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
        DWORD* entry = &functions[ordinals[i]];
        if (*entry >= dir.VirtualAddress && *entry < dir.VirtualAddress + dir.Size) return nullptr;  // forwarded
        BYTE* jump = ReserveNear(module);
        if (!jump) return nullptr;
        // jmp qword ptr [rip+0], then the address.
        const BYTE code[] = {0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(jump, code, sizeof(code));
        std::memcpy(jump + sizeof(code), &watcher, sizeof(watcher));
        void* original = base + *entry;
        DWORD protection = 0;
        if (!VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection)) return nullptr;
        *entry = static_cast<DWORD>(jump - base);
        VirtualProtect(entry, sizeof(*entry), protection, &protection);
        return original;
    }
    return nullptr;
}

template <class F>
F RedirectIn(const wchar_t* const* modules, const char* name, void* watcher) {
    for (const wchar_t* const* m = modules; *m; ++m)
        if (HMODULE module = GetModuleHandleW(*m))
            if (void* original = Redirect(module, name, watcher)) return reinterpret_cast<F>(original);
    return nullptr;
}

void Start() {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kComHookName);
    if (!mapping) return;
    g_record = static_cast<ComRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ComRecord)));
    CloseHandle(mapping);  // the view keeps it
    if (!g_record) return;
    // This DLL imports ole32, so it (and combase behind it) is loaded by now.
    static const wchar_t* const modules[] = {L"combase.dll", L"ole32.dll", nullptr};
    g_initialize = RedirectIn<InitializeFn>(modules, "CoInitializeEx", reinterpret_cast<void*>(&WatchedInitialize));
    g_uninitialize = RedirectIn<UninitializeFn>(modules, "CoUninitialize", reinterpret_cast<void*>(&WatchedUninitialize));
    InterlockedExchange(&g_record->ready, g_initialize && g_uninitialize ? 1 : -1);
}

}  // namespace

// Keeps ole32 among this DLL's imports.
extern "C" __declspec(dllexport) void ComHookKeepOle32() { CoTaskMemFree(nullptr); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        Start();
    }
    return TRUE;
}

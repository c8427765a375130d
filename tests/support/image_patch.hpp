#pragma once
// Test-only redirection of a function in a loaded module, for the tests that must see or steer
// what the program asks of the system (tests/gui/hook, tests/win/test_forms.cpp). Header-only:
// the hook DLLs link no test library.
//  - RedirectExport: the DLL's export table names `watcher` from then on, so that each later
//    GetProcAddress (the program binds DLLs it loads late that way) hands out a jump to it.
//  - RedirectImport: a module's import table slot, for the functions it imports at load.
#include <windows.h>

#include <cstring>

namespace tavirel::test {

inline const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// Whether the address lies in the module's image.
inline bool InImage(HMODULE module, const void* address) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* p = static_cast<const BYTE*>(address);
    return p >= base && p < base + NtHeaders(module)->OptionalHeader.SizeOfImage;
}

// A jump to `target` in memory within 2 GB above the module, where a 32-bit offset from its
// base can point; null when there is no room.
inline BYTE* JumpNear(HMODULE module, const void* target) {
    const auto base = reinterpret_cast<ULONG_PTR>(module);
    constexpr ULONG_PTR kGranularity = 0x10000;
    for (ULONG_PTR at = (base + NtHeaders(module)->OptionalHeader.SizeOfImage + kGranularity - 1) & ~(kGranularity - 1);
         at < base + 0x7FFF0000; at += kGranularity) {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof(info))) break;
        if (info.State != MEM_FREE) continue;
        auto* jump = static_cast<BYTE*>(
            VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
        if (!jump) continue;
        const BYTE code[] = {0xFF, 0x25, 0, 0, 0, 0};  // jmp qword ptr [rip+0], then the address
        std::memcpy(jump, code, sizeof(code));
        std::memcpy(jump + sizeof(code), &target, sizeof(target));
        return jump;
    }
    return nullptr;
}

// Returns the address the export had; null (nothing changed) when the module lacks the name or
// forwards it to another DLL.
inline void* RedirectExport(HMODULE module, const char* name, const void* watcher) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DATA_DIRECTORY& dir = NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return nullptr;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
        DWORD* entry = &functions[ordinals[i]];
        if (*entry >= dir.VirtualAddress && *entry < dir.VirtualAddress + dir.Size) return nullptr;  // forwarded
        BYTE* jump = JumpNear(module, watcher);
        DWORD protection = 0;
        if (!jump || !VirtualProtect(entry, sizeof(*entry), PAGE_READWRITE, &protection)) return nullptr;
        void* original = base + *entry;
        *entry = static_cast<DWORD>(jump - base);
        VirtualProtect(entry, sizeof(*entry), protection, &protection);
        return original;
    }
    return nullptr;
}

// Points every import slot of `module` that holds `original` to `replacement`; returns how many.
inline int RedirectImport(HMODULE module, const void* original, const void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DATA_DIRECTORY& dir = NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int changed = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        for (auto* slot = reinterpret_cast<ULONG_PTR*>(base + d->FirstThunk); *slot; ++slot) {
            if (*slot != reinterpret_cast<ULONG_PTR>(original)) continue;
            DWORD protection = 0;
            if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection)) continue;
            *slot = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(slot, sizeof(*slot), protection, &protection);
            ++changed;
        }
    }
    return changed;
}

}  // namespace tavirel::test

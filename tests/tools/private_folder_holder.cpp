// Test tool: makes a private folder as a running copy of the program does, with a partial
// download in it, and holds it until it is killed.
//   private_folder_holder.exe PARENT PREFIX READY
// PARENT ends in a backslash; READY is written once the folder is made.
#include <windows.h>

#include "platform/text.hpp"
#include "workflow/private_folder.hpp"

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    tavirel::PrivateFolder folder;
    if (!folder.Create(platform::U16(argv[1]), platform::U16(argv[2]), true)) return 3;
    const std::wstring part = std::wstring(platform::W(std::u16string_view(folder.Path()))) + L"download.mp4.part";
    for (const std::wstring& path : {part, std::wstring(argv[3])}) {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 4;
        DWORD written = 0;
        (void)WriteFile(file, "parte", 5, &written, nullptr);
        CloseHandle(file);
    }
    Sleep(INFINITE);
    return 0;
}

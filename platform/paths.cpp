#include "platform/paths.hpp"

#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

#include <windows.h>

namespace platform {

std::u16string ParamStr0() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return U16(buffer);
        }
        buffer.resize(buffer.size() * 2);  // truncated: long path
    }
}

std::u16string ExtractFilePath(std::u16string_view path) {
    const auto sep = path.find_last_of(u"\\/:");
    return sep == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, sep + 1));
}

std::u16string ApplicationFolder() { return ExtractFilePath(ParamStr0()); }

std::u16string EnvironmentVariable(std::u16string_view name) {
    const std::u16string n(name);
    std::wstring value(512, L'\0');
    for (;;) {
        const DWORD size = GetEnvironmentVariableW(W(n), value.data(), static_cast<DWORD>(value.size()));
        if (size == 0) return {};  // not set (or empty)
        if (size < value.size()) {
            value.resize(size);
            return U16(value);
        }
        value.resize(size);  // size counts the terminating NUL when the buffer is too small
    }
}

bool FileExists(std::u16string_view path) {
    const std::u16string p(path);
    // Opening the file resolves symbolic links; a dangling link fails here.
    const FileHandle h(CreateFileW(W(p), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h.get(), &info) != 0;
    return ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace platform

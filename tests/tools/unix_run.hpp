#pragma once
// Windows side of running a Linux program from a Windows program under Wine (tests only).
// Wine starts a Linux program that a Windows program names, but hands back no process handle
// and connects none of the Windows pipes, so the program runs under tests/tools/unix_run.sh,
// which works through files in a folder that this side prepares (the script describes them).
// Header-only: shared by the yt-dlp bridge (a tool) and the end-to-end tests.
#include "platform/unique_handle.hpp"
#include "tests/support/process.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifndef TAVIREL_TEST_SOURCE_DIR
#error "TAVIREL_TEST_SOURCE_DIR must name the source tree as a Unix path (see tests/e2e/CMakeLists.txt)"
#endif

namespace tavirel::test {

inline std::string Utf8(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring Wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

using platform::FileHandle;
using platform::KernelHandle;

// Wine's own path conversions, exported by its kernel32 (absent on real Windows).
template <typename Fn>
Fn WineExport(const char* name) {
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

[[nodiscard]] inline bool UnderWine() {
    return WineExport<void*>("wine_get_unix_file_name") != nullptr;
}

// The Unix name of a Windows path, UTF-8; nothing when a folder on the way does not exist.
[[nodiscard]] inline std::optional<std::string> UnixPath(const std::wstring& path) {
    using Fn = char*(CDECL*)(LPCWSTR);
    static const Fn convert = WineExport<Fn>("wine_get_unix_file_name");
    if (!convert || path.empty()) return std::nullopt;
    char* name = convert(path.c_str());
    if (!name) return std::nullopt;
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// The Windows name of a Unix path (for instance Z:\usr\bin\bash).
[[nodiscard]] inline std::optional<std::wstring> WindowsPath(const std::string& path) {
    using Fn = WCHAR*(CDECL*)(LPCSTR);
    static const Fn convert = WineExport<Fn>("wine_get_dos_file_name");
    if (!convert || path.empty()) return std::nullopt;
    WCHAR* name = convert(path.c_str());
    if (!name) return std::nullopt;
    std::wstring out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

[[nodiscard]] inline bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

[[nodiscard]] inline std::optional<std::string> ReadSmallFile(const std::wstring& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
}

[[nodiscard]] inline bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    return bytes.empty() ||
           (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

// One Linux program run through unix_run.sh. Not copyable or movable: the folder and the
// `alive` file belong to this object for its whole life.
class Process {
public:
    enum class State { Starting, Running, Exited, Lost };

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Close(); }

    // argv[0] is looked up on /usr/bin:/bin. cwd: a Windows folder, or nullptr for ours.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv, std::wstring& error,
                             const wchar_t* cwd = nullptr) {
        static LONG counter = 0;
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH) return Fail(error, L"GetTempPathW", GetLastError());
        folder_ = std::wstring(temp) + L"tavirel-unix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(InterlockedIncrement(&counter)) + L"-" + std::to_wstring(GetTickCount64());
        if (!CreateDirectoryW(folder_.c_str(), nullptr)) return Fail(error, L"CreateDirectoryW", GetLastError());
        ownsFolder_ = true;

        // Held open for our whole life, not inheritable: when it closes, however we end, Wine
        // deletes the file and the script stops the program.
        alive_.reset(CreateFileW(File(L"alive").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!alive_.valid()) return Fail(error, L"CreateFileW(alive)", GetLastError());

        std::string args;
        for (const auto& a : argv) {
            args += a;
            args += '\0';
        }
        if (!WriteNewFile(File(L"args"), args)) return Fail(error, L"writing args", GetLastError());
        if (!WriteNewFile(File(L"out"), {})) return Fail(error, L"creating out", GetLastError());
        out_.reset(CreateFileW(File(L"out").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out_.valid()) return Fail(error, L"opening out", GetLastError());

        const auto bash = WindowsPath("/bin/bash");
        const auto folder = UnixPath(folder_);
        if (!bash || !folder) {
            error = L"not running under Wine, or Wine cannot map " + folder_;
            return false;
        }
        std::wstring line = L"bash \"" + Wide(TAVIREL_TEST_SOURCE_DIR "/tests/tools/unix_run.sh") + L"\" \"" +
                            Wide(*folder) + L"\"";
        // No standard handles at all: Wine then starts the program in a session of its own
        // with /dev/null as its standard streams.
        // For a Unix program Wine gives no process handle; whatever comes is closed.
        const auto started = tavirel::test::StartProcess(
            *bash, line, {.folder = cwd ? cwd : L"", .input = INVALID_HANDLE_VALUE, .output = INVALID_HANDLE_VALUE});
        if (started.error) return Fail(error, L"CreateProcessW(" + *bash + L")", started.error);
        startTick_ = GetTickCount64();
        state_ = State::Starting;
        return true;
    }

    // Appends what the program wrote since the last call; returns the count of bytes added.
    std::size_t Read(std::string& out, std::size_t max = 1 << 16) {
        if (!out_.valid()) return 0;
        std::size_t added = 0;
        char buffer[4096];
        while (added < max) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof(buffer), max - added));
            if (!ReadFile(out_.get(), buffer, want, &n, nullptr) || n == 0) break;
            out.append(buffer, n);
            added += n;
        }
        return added;
    }

    // Looks for the script's signs: started, finished, or gone without finishing.
    [[nodiscard]] State Poll() {
        const ULONGLONG now = GetTickCount64();
        if (state_ == State::Starting) {
            if (const auto pid = ReadSmallFile(File(L"pid"))) {
                const auto proc = WindowsPath("/proc/" + Trim(*pid));
                procDir_ = proc ? *proc : std::wstring();
                ownsFolder_ = false;  // from now on the script removes it if we end first
                state_ = State::Running;
            } else if (now - startTick_ > kStartLimitMs) {
                state_ = State::Lost;
            }
        }
        if (state_ == State::Running) {
            if (ReadExitCode()) {
                state_ = State::Exited;
                ownsFolder_ = true;
            } else if (now - lastCheck_ >= 500) {
                lastCheck_ = now;
                // The script gone without an exit code (killed from outside): we would wait forever.
                if (!procDir_.empty() && !PathExists(procDir_)) {
                    if (ReadExitCode()) {
                        state_ = State::Exited;
                        ownsFolder_ = true;
                    } else {
                        state_ = State::Lost;
                    }
                }
            }
        }
        return state_;
    }

    // Waits for the end, collecting the output; false on the time limit (the program is stopped).
    [[nodiscard]] bool Wait(std::string& output, DWORD limitMs) {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            if (Read(output) > 0) continue;
            const State state = Poll();
            if (state == State::Exited) {
                while (Read(output) > 0) {
                }
                return true;
            }
            if (state == State::Lost || GetTickCount64() - start > limitMs) {
                Stop();
                return false;
            }
            Sleep(20);
        }
    }

    // Ends the program and what it started (the script does, once `alive` is gone).
    void Stop() { alive_.reset(); }

    [[nodiscard]] int ExitCode() const { return exitCode_; }
    [[nodiscard]] State LastState() const { return state_; }
    [[nodiscard]] const std::wstring& Folder() const { return folder_; }

private:
    static constexpr ULONGLONG kStartLimitMs = 60'000;

    std::wstring File(const wchar_t* name) const { return folder_ + L"\\" + name; }

    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        return s;
    }

    bool ReadExitCode() {
        const auto rc = ReadSmallFile(File(L"rc"));
        if (!rc) return false;
        exitCode_ = std::atoi(Trim(*rc).c_str());
        return true;
    }

    bool Fail(std::wstring& error, const std::wstring& what, DWORD code) {
        error = what + L" failed, error " + std::to_wstring(code);
        Close();
        return false;
    }

    void Close() {
        out_.reset();
        alive_.reset();
        if (ownsFolder_ && !folder_.empty()) {
            for (const wchar_t* name : {L"args", L"out", L"pid", L"pid.tmp", L"rc", L"rc.tmp"})
                DeleteFileW(File(name).c_str());
            RemoveDirectoryW(folder_.c_str());
        }
        ownsFolder_ = false;
    }

    std::wstring folder_;
    FileHandle alive_, out_;
    State state_ = State::Starting;
    int exitCode_ = -1;
    bool ownsFolder_ = false;
    std::wstring procDir_;
    ULONGLONG startTick_ = 0, lastCheck_ = 0;
};

}  // namespace tavirel::test

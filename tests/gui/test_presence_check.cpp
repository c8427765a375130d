// The presence check, run in a process of its own (tests/tools/presence_probe.exe) copied into
// folders this test lays out: the real message boxes, answered by the driver as a user would,
// and the pages opened through the real shell, which Wine hands to the browser named in its
// WineBrowser setting: here a shell command that records each address instead of opening it.
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "tests/support/message_box_driver.hpp"
#include "tests/support/page_recorder.hpp"
#include "tests/support/process.hpp"
#include "workflow/presence_check.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tavirel;
using namespace tavirel::test;
using platform::ToUtf8;
using platform::U16;

namespace {

constexpr DWORD kGoAhead = 10;  // exit codes of presence_probe.exe
constexpr DWORD kStop = 20;
constexpr auto kTimeout = std::chrono::seconds(60);  // only to stop a hang

std::wstring SelfFolder() { return std::wstring(platform::W(platform::ApplicationFolder())); }

std::wstring Wide(std::string_view utf8) { return std::wstring(platform::W(platform::FromUtf8(utf8))); }

void MakeFile(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(U16(path));
    CloseHandle(h);
}

std::wstring MakeFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return path + L"\\";
}

// The lines of a text file, only those ended by a line feed; empty when there is no file.
std::vector<std::string> Lines(const std::wstring& path) {
    std::vector<std::string> lines;
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lines;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) content.append(buffer, got);
    CloseHandle(h);
    std::size_t start = 0;
    for (auto end = content.find('\n'); end != std::string::npos; end = content.find('\n', start)) {
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// presence_probe.exe started from a folder and a current directory of the test's choosing,
// inside a job so the test can tell whether it started anything (the shell starts the browser
// launcher as its child).
class Probe {
public:
    Probe(const std::wstring& appFolder, const std::wstring& currentDirectory, const std::wstring& address) {
        if (!job_) return;
        const std::wstring exe = appFolder + L"presence_probe.exe";
        std::wstring line = L"\"" + exe + L"\"";
        if (!address.empty()) line += L" \"" + address + L"\"";
        probe_ = StartProcess(exe, line, {.folder = currentDirectory, .job = job_.get()});
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() {
        if (probe_ && !Ended()) TerminateProcess(probe_.process.get(), 1);
    }

    [[nodiscard]] bool Started() const { return static_cast<bool>(probe_); }
    [[nodiscard]] DWORD Id() const { return probe_.id; }
    [[nodiscard]] bool Ended(DWORD waitMs = 0) const { return WaitForSingleObject(probe_.process.get(), waitMs) == WAIT_OBJECT_0; }
    [[nodiscard]] DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(probe_.process.get(), &code);
        return code;
    }
    // Processes that ever ran in the job (the probe counts) and those running now.
    [[nodiscard]] JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting() const {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr);
        return info;
    }

private:
    platform::KernelHandle job_{CreateJobObjectW(nullptr, nullptr)};
    StartedProcess probe_;
};

enum class Box { None, YtDlpMessage, FfmpegQuestion, DenoQuestion };
enum class Deno { Nowhere, InApp, OnPath, CmdOnPath, InCwd };

struct Case {
    const char* name;
    bool ytDlpInApp, ffmpegInApp;      // tools in the probe's own folder
    bool ytDlpInCwd, ffmpegInCwd;      // tools in its current directory, which is also on PATH
    Box box;
    int press;                         // button the user presses
    DWORD exitCode;
    std::u16string_view page;          // empty: no page opened
    std::wstring_view address = {};    // given: the Deno check for it follows
    Deno deno = Deno::Nowhere;
};

class PresenceCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = MakeFolder(L"C:\\tavirel_presence");
        pageLog_ = RecordOpenedPages(L"tavirel_presence");
        ASSERT_FALSE(pageLog_.empty());
    }

    void SetUp() override { DeleteFileW(pageLog_.c_str()); }

    // Lays out the two folders, runs the probe, answers its box, checks what it did.
    static void Run(const Case& c) {
        SCOPED_TRACE(c.name);
        DeleteFileW(pageLog_.c_str());
        const std::wstring base = MakeFolder(root_ + Wide(c.name));
        const std::wstring app = MakeFolder(base + L"app");
        const std::wstring cwd = MakeFolder(base + L"cwd");
        // A new file, never the last probe's image rewritten in place (see AppFolder).
        DeleteFileW((app + L"presence_probe.exe").c_str());
        ASSERT_TRUE(CopyFileW((SelfFolder() + L"presence_probe.exe").c_str(), (app + L"presence_probe.exe").c_str(), FALSE));
        if (c.ytDlpInApp) MakeFile(app + L"yt-dlp.exe");
        if (c.ffmpegInApp) MakeFile(app + L"ffmpeg.exe");
        if (c.ytDlpInCwd) MakeFile(cwd + L"yt-dlp.exe");
        if (c.ffmpegInCwd) MakeFile(cwd + L"ffmpeg.exe");
        const std::wstring path = MakeFolder(base + L"path");
        if (c.deno == Deno::InApp) MakeFile(app + L"deno.exe");
        if (c.deno == Deno::OnPath) MakeFile(path + L"deno.exe");
        if (c.deno == Deno::CmdOnPath) MakeFile(path + L"deno.cmd");  // as npm installs it
        if (c.deno == Deno::InCwd) MakeFile(cwd + L"deno.exe");

        // The Deno cases keep the current directory off PATH: there it counts only as itself.
        wchar_t oldPath[32767];
        const DWORD n = GetEnvironmentVariableW(L"PATH", oldPath, 32767);
        const std::wstring onPath = c.address.empty() ? cwd : path;
        SetEnvironmentVariableW(L"PATH", (onPath + L";" + std::wstring(oldPath, n)).c_str());
        Probe probe(app, cwd, std::wstring(c.address));
        SetEnvironmentVariableW(L"PATH", std::wstring(oldPath, n).c_str());
        ASSERT_TRUE(probe.Started());

        if (c.box != Box::None) {
            const auto box = WaitForMessageBox(probe.Id());
            ASSERT_TRUE(box) << "no message box";
            EXPECT_EQ(box->caption, u"Tavirel");
            EXPECT_EQ(box->owner, nullptr);  // the probe has no main window
            if (c.box == Box::YtDlpMessage) {
                EXPECT_EQ(box->text, u"Erro: yt-dlp.exe não encontrado na pasta do aplicativo!");
                EXPECT_EQ(box->ButtonIds(), std::vector<int>{IDOK});
                EXPECT_EQ(box->icon, nullptr) << "a plain box";
            } else if (c.box == Box::DenoQuestion) {
                EXPECT_EQ(box->text, u"Deno.exe não encontrado. Sem ele, downloads do YouTube podem falhar ou "
                                     u"oferecer menos formatos. Deseja baixar o Deno?");
                EXPECT_EQ(box->ButtonIds(), (std::vector<int>{IDYES, IDNO}));
                EXPECT_NE(box->icon, nullptr) << "a warning box";
            } else {
                EXPECT_EQ(box->text, u"FFmpeg.exe não encontrado. O download de vídeos em alta resolução ou "
                                     u"MP3 pode falhar. Deseja baixar o FFmpeg?");
                EXPECT_EQ(box->ButtonIds(), (std::vector<int>{IDYES, IDNO}));
                EXPECT_NE(box->icon, nullptr) << "a warning box";
            }
            EXPECT_EQ(probe.Accounting().TotalProcesses, 1u) << "a page was opened before the box was answered";
            ASSERT_TRUE(PressButton(*box, c.press));
            ASSERT_TRUE(WaitForMessageBoxClosed(*box));
        }

        // Until it ends, any further box is one too many: note it and close it.
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (!probe.Ended(20)) {
            if (const auto extra = FindMessageBox(probe.Id())) {
                ADD_FAILURE() << "unexpected box: " << ToUtf8(extra->text);
                if (!extra->buttons.empty()) static_cast<void>(PressButton(*extra, extra->buttons.back().id));
                static_cast<void>(WaitForMessageBoxClosed(*extra, std::chrono::seconds(5)));
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe did not end";
        }
        EXPECT_EQ(probe.ExitCode(), c.exitCode);
        while (probe.Accounting().ActiveProcesses > 0) {  // the browser launcher, if started
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the browser launcher did not end";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        if (c.page.empty()) {
            EXPECT_EQ(probe.Accounting().TotalProcesses, 1u) << "something was started";
            EXPECT_TRUE(Lines(pageLog_).empty());
            return;
        }
        // The launcher starts the script without waiting for it: wait for its line.
        while (Lines(pageLog_).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no page reached the browser";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(Lines(pageLog_), std::vector<std::string>{ToUtf8(c.page)});
    }

    static inline std::wstring root_;
    static inline std::wstring pageLog_;
};

TEST_F(PresenceCheck, ToolsInTheApplicationFolder) {
    const Case cases[] = {
        {"both present", true, true, false, false, Box::None, 0, kGoAhead, u""},
        {"yt-dlp missing", false, true, false, false, Box::YtDlpMessage, IDOK, kStop,
         u"https://github.com/yt-dlp/yt-dlp/releases"},
        {"both missing", false, false, false, false, Box::YtDlpMessage, IDOK, kStop,
         u"https://github.com/yt-dlp/yt-dlp/releases"},
        {"ffmpeg missing, Yes", true, false, false, false, Box::FfmpegQuestion, IDYES, kStop,
         u"https://www.gyan.dev/ffmpeg/builds/"},
        {"ffmpeg missing, No", true, false, false, false, Box::FfmpegQuestion, IDNO, kGoAhead, u""},
    };
    for (const Case& c : cases) Run(c);
}

// Tools in the current directory and on the search path do not count: only the folder of
// the executable does.
TEST_F(PresenceCheck, LooksOnlyInTheExecutablesFolder) {
    const Case cases[] = {
        {"tools only in cwd", false, false, true, true, Box::YtDlpMessage, IDOK, kStop,
         u"https://github.com/yt-dlp/yt-dlp/releases"},
        {"ffmpeg only in cwd", true, false, false, true, Box::FfmpegQuestion, IDNO, kGoAhead, u""},
    };
    for (const Case& c : cases) Run(c);
}

// For a YouTube address, once yt-dlp and FFmpeg are there: deno.exe beside the program or in a
// folder on PATH (or deno with another extension of PATHEXT, as yt-dlp finds it), never only in
// the current directory.
TEST_F(PresenceCheck, DenoForYouTubeAddresses) {
    constexpr std::wstring_view youtube = L"https://www.youtube.com/watch?v=aqz-KE-bpKQ";
    constexpr std::u16string_view denoPage = u"https://github.com/denoland/deno/releases/latest";
    const Case cases[] = {
        {"deno in app", true, true, false, false, Box::None, 0, kGoAhead, u"", youtube, Deno::InApp},
        {"deno on path", true, true, false, false, Box::None, 0, kGoAhead, u"", L"https://youtu.be/x", Deno::OnPath},
        {"deno.cmd on path", true, true, false, false, Box::None, 0, kGoAhead, u"", youtube, Deno::CmdOnPath},
        {"deno only in cwd", true, true, false, false, Box::DenoQuestion, IDNO, kGoAhead, u"", youtube, Deno::InCwd},
        {"deno missing, Yes", true, true, false, false, Box::DenoQuestion, IDYES, kStop, denoPage, youtube},
        {"deno missing, No", true, true, false, false, Box::DenoQuestion, IDNO, kGoAhead, u"",
         L"  https://M.YouTube.com/watch?v=x  "},
        // Other addresses are not checked.
        {"other site", true, true, false, false, Box::None, 0, kGoAhead, u"", L"http://127.0.0.1:8000/sample.mp4"},
        {"look-alike", true, true, false, false, Box::None, 0, kGoAhead, u"", L"https://youtube.com.example.org/"},
        {"userinfo", true, true, false, false, Box::None, 0, kGoAhead, u"", L"https://youtube.com@evil.example/"},
        // The tools' own checks come first; a stop there asks nothing about Deno.
        {"yt-dlp missing", false, true, false, false, Box::YtDlpMessage, IDOK, kStop,
         u"https://github.com/yt-dlp/yt-dlp/releases", youtube},
        {"ffmpeg missing, Yes", true, false, false, false, Box::FfmpegQuestion, IDYES, kStop,
         u"https://www.gyan.dev/ffmpeg/builds/", youtube},
    };
    for (const Case& c : cases) Run(c);
}

// The platform's boxes answered from a second thread while this one sits inside MessageBoxW.
TEST(MessageBoxes, PlainAndWarningBoxes) {
    {
        MessageBoxAnswerer answer(IDOK);
        platform::ShowMessage(u"Cole a URL!");
        const auto box = answer.Result();
        ASSERT_TRUE(box);
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(box->caption, u"Tavirel");
        EXPECT_EQ(box->text, u"Cole a URL!");
        EXPECT_EQ(box->ButtonIds(), std::vector<int>{IDOK});
        EXPECT_EQ(box->icon, nullptr);
    }
    for (int press : {IDYES, IDNO}) {
        MessageBoxAnswerer answer(press);
        const auto result = platform::MessageDlgYesNo(kFfmpegMissingQuestion, platform::MsgDlgType::Warning);
        const auto box = answer.Result();
        ASSERT_TRUE(box);
        EXPECT_EQ(static_cast<int>(result), press);
        EXPECT_EQ(box->text, kFfmpegMissingQuestion);
        EXPECT_EQ(box->ButtonIds(), (std::vector<int>{IDYES, IDNO}));
        EXPECT_EQ(box->icon, LoadIconW(nullptr, IDI_WARNING));
    }
}

TEST(MessageBoxes, ModalToTheMainWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavirelTestMain";
    RegisterClassW(&wc);
    const HWND main = CreateWindowExW(0, wc.lpszClassName, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                      200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(main);
    platform::SetMainWindowHandle(main);
    std::optional<MessageBoxInfo> seen;
    bool mainDisabled = false;
    std::thread user([&] {
        seen = WaitForMessageBox();
        if (!seen) return;
        mainDisabled = !IsWindowEnabled(main);
        if (PressButton(*seen, IDOK)) static_cast<void>(WaitForMessageBoxClosed(*seen));
    });
    platform::ShowMessage(u"Download Finalizado!");
    user.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->owner, main);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(IsWindowEnabled(main));
    platform::SetMainWindowHandle(nullptr);
    DestroyWindow(main);
}

}  // namespace

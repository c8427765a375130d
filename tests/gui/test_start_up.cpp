// The real Tavirel.exe when its start-up fails: a copy whose stored main-window layout is
// broken reports the error in a message box and ends with a non-zero exit code.
#include "platform/text.hpp"
#include "tests/support/message_box_driver.hpp"
#include "tests/support/window_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace tavirel::test;

namespace {

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// Replaces one resource of a program file, in whatever language it was stored, with data.
bool ReplaceResource(const std::wstring& exe, const wchar_t* type, const wchar_t* name, std::string data) {
    WORD language = 0xFFFF;
    if (const HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        EnumResourceLanguagesW(image, type, name, FirstLanguage, reinterpret_cast<LONG_PTR>(&language));
        FreeLibrary(image);
    }
    if (language == 0xFFFF) return false;
    const HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    if (!update) return false;
    const bool replaced =
        UpdateResourceW(update, type, name, language, data.data(), static_cast<DWORD>(data.size())) != FALSE;
    return EndUpdateResourceW(update, !replaced) != FALSE && replaced;
}

}  // namespace

TEST(StartUp, AFailureIsReportedAndTheProgramEndsWithANonZeroCode) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"tavirel-start-up\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"Tavirel.exe";
    ASSERT_TRUE(CopyFileW((BinFolder() + L"Tavirel.exe").c_str(), copy.c_str(), FALSE)) << GetLastError();
    ASSERT_TRUE(ReplaceResource(copy, RT_RCDATA, L"TFORM1", "not a form layout")) << GetLastError();

    auto app = AppProcess::Start(copy);
    ASSERT_TRUE(app.Started()) << app.LastError();
    const auto box = WaitForMessageBox(app.Id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_NE(box->text.find(u"TFORM1"), std::u16string::npos) << platform::ToUtf8(box->text);
    ASSERT_TRUE(PressButton(*box, IDOK));
    ASSERT_TRUE(app.WaitForExit());
    const auto code = app.ExitCode();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0u);
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Functions bound from system DLLs at their first use: found in the system folder only, and
// what went wrong is kept when they are not found.
#include "platform/paths.hpp"
#include "platform/system_library.hpp"
#include "platform/text.hpp"

#include "tests/support/window_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using GetTickCount64Fn = decltype(&GetTickCount64);

TEST(SystemFunction, IsFoundInASystemDllOrTellsWhyNot) {
    const platform::SystemFunction<GetTickCount64Fn> present(L"kernel32.dll", "GetTickCount64");
    ASSERT_TRUE(present);
    EXPECT_EQ(present.LoadError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_GT(present(), 0u);

    struct Case {
        const wchar_t* dll;
        const char* name;
        DWORD error;
    } const cases[] = {
        {L"kernel32.dll", "NoSuchFunctionInKernel32", ERROR_PROC_NOT_FOUND},
        {L"tavirel_no_such_library.dll", "GetTickCount64", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        const platform::SystemFunction<GetTickCount64Fn> missing(c.dll, c.name);
        EXPECT_FALSE(missing) << c.name;
        EXPECT_EQ(missing.LoadError(), c.error) << c.name;
    }
}

// A DLL of that name beside the program (or in the current directory) is never the one loaded.
TEST(SystemFunction, DoesNotLoadADllFromTheProgramsFolder) {
    const std::wstring self(platform::W(platform::ParamStr0()));
    ASSERT_FALSE(self.empty());
    const std::wstring beside = tavirel::test::BinFolder() + L"tavirel_beside_only.dll";
    ASSERT_TRUE(CopyFileW(self.c_str(), beside.c_str(), FALSE)) << GetLastError();
    // The usual search order finds it there.
    const HMODULE found = LoadLibraryExW(L"tavirel_beside_only.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(found, nullptr) << GetLastError();
    if (found) FreeLibrary(found);

    const platform::SystemFunction<GetTickCount64Fn> planted(L"tavirel_beside_only.dll", "GetTickCount64");
    EXPECT_FALSE(planted);
    EXPECT_EQ(planted.LoadError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    DeleteFileW(beside.c_str());
}

}  // namespace

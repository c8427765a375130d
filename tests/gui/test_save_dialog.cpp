// The save dialog, shown for real and answered from a second thread as a user would.
#include "platform/com_scope.hpp"
#include "platform/save_dialog.hpp"
#include "platform/text.hpp"
#include "tests/support/current_folder.hpp"
#include "tests/support/save_dialog_driver.hpp"
#include "tests/support/window_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cderr.h>
#include <commdlg.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::TSaveDialog;
using platform::U16;

using namespace tavirel::test;

namespace {

const std::wstring kFolder = L"C:\\tavirel save test\\pasta ç";

std::wstring CurrentDirectory() { return tavirel::test::CurrentFolder(); }

// The dialog's own error codes are named; FormatMessage has no text for them.
TEST(CommonDialogError, NamesTheCodeAndItsNumber) {
    EXPECT_EQ(platform::CommonDialogErrorText(CDERR_STRUCTSIZE), u"CDERR_STRUCTSIZE (0x0001)");
    EXPECT_EQ(platform::CommonDialogErrorText(FNERR_BUFFERTOOSMALL), u"FNERR_BUFFERTOOSMALL (0x3003)");
    EXPECT_EQ(platform::CommonDialogErrorText(FNERR_INVALIDFILENAME), u"FNERR_INVALIDFILENAME (0x3002)");
    EXPECT_EQ(platform::CommonDialogErrorText(0x7777), u"erro 0x7777");
}

class SaveDialog : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        CreateDirectoryW(L"C:\\tavirel save test", nullptr);
        CreateDirectoryW(kFolder.c_str(), nullptr);
        SetCurrentDirectoryW(L"C:\\windows");
        dialog.UseLegacyDialog(GetParam());
        dialog.SetFilter(u"mp4 File", u"*.mp4");
        dialog.SetDefaultExt(u"mp4");
        dialog.SetInitialDir(U16(kFolder));
    }

    // Shows the dialog on this thread while `answer` plays the user on another.
    bool Run(std::function<void(HWND)> answer) {
        std::thread user([&] {
            HWND d = WaitForSaveDialog(GetCurrentProcessId());
            if (d) answer(d);
            seen = d != nullptr;
        });
        const bool chosen = dialog.Execute();
        user.join();
        return chosen;
    }

    platform::ComScope com;  // the thread's, as the program's start-up holds it
    TSaveDialog dialog{nullptr};
    bool seen = false;
};

}  // namespace

TEST_P(SaveDialog, TypedNameGetsTheDefaultExtensionInTheInitialFolder) {
    ASSERT_TRUE(Run([](HWND d) { ASSERT_TRUE(SaveAs(d, L"meu vídeo")); }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog.FileName(), U16(kFolder + L"\\meu vídeo.mp4"));
    EXPECT_EQ(CurrentDirectory(), L"C:\\windows");
}

TEST_P(SaveDialog, ProposedNameFillsTheBoxAndGetsTheDefaultExtension) {
    struct Case {
        std::u16string proposed;
        std::wstring file;
    };
    const Case cases[] = {
        {u"Canção de teste parte 1 2", L"Canção de teste parte 1 2.mp4"},
        // The item dialog takes ".0" for no extension of the filter's; the legacy one, which
        // stands in only where the item dialog cannot be made, keeps it as the extension.
        {u"Ep. 1 v2.0", GetParam() ? L"Ep. 1 v2.0" : L"Ep. 1 v2.0.mp4"},
    };
    for (const auto& c : cases) {
        dialog.SetFileName(c.proposed);
        std::wstring shown;
        ASSERT_TRUE(Run([&](HWND d) {
            (void)WaitUntil([&] { return !(shown = FileNameText(d)).empty(); }, 10s);
            PressSave(d);
        }));
        EXPECT_EQ(U16(shown), c.proposed);
        EXPECT_EQ(dialog.FileName(), U16(kFolder + L"\\" + c.file));
    }
}

TEST_P(SaveDialog, CancelChoosesNothing) {
    EXPECT_FALSE(Run([](HWND d) { PressCancel(d); }));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(dialog.FileName().empty());
    EXPECT_EQ(CurrentDirectory(), L"C:\\windows");
}

TEST_P(SaveDialog, AsksBeforeReplacingAnExistingFile) {
    const std::wstring existing = kFolder + L"\\existente.mp4";
    HANDLE f = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    bool prompted = false;
    const bool chosen = Run([&](HWND d) {
        ASSERT_TRUE(SaveAs(d, L"existente.mp4"));
        HWND prompt = WaitForOverwritePrompt(GetCurrentProcessId(), d);
        ASSERT_NE(prompt, nullptr);
        prompted = true;
        // No: back in the dialog, nothing chosen; then Yes on the second try.
        AnswerPrompt(prompt, IDNO);
        // Pressed again only once the first question has gone, or the second would reach it.
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(prompt); }));
        ASSERT_TRUE(SaveAs(d, L"existente.mp4"));
        prompt = WaitForOverwritePrompt(GetCurrentProcessId(), d);
        ASSERT_NE(prompt, nullptr);
        AnswerPrompt(prompt, IDYES);
    });
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(dialog.FileName(), U16(existing));
}

TEST_P(SaveDialog, MissingInitialFolderStillOpens) {
    dialog.SetInitialDir(u"C:\\no such folder\\at all");
    EXPECT_FALSE(Run([](HWND d) { PressCancel(d); }));
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(ItemAndLegacy, SaveDialog, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Item"; });

// The log sink over a real edit control and progress bar, fed by the console-like log.
#include <windows.h>

#include <commctrl.h>

#include "ui/edit_log_sink.hpp"
#include "platform/forms.hpp"
#include "platform/text.hpp"
#include "workflow/console_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavirel::EditLogSink;

namespace {

// A window with a log (multi-line, word wrap, no scroll bars, as the main window's) and a bar.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        window_ = CreateWindowExW(0, L"STATIC", L"log sink test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                                0, 0, 560, 300, window_, nullptr, nullptr, nullptr);
        bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 320, 560, 20, window_, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(edit_, nullptr);
        ASSERT_NE(bar_, nullptr);
        SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }
    std::u16string Text() const {
        return platform::WindowText(edit_);
    }
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND bar_ = nullptr;
};

struct Mirror : EditLogSink {
    using EditLogSink::EditLogSink;
    std::vector<int> seen;
    void ProgressChanged(int percent) override { seen.push_back(percent); }
};

}  // namespace

TEST_F(Controls, TheLogKeepsMoreThanTheDefaultLimit) {
    const std::u16string line(99, u'x');
    // Without the sink the control's default limit cuts the text: the check below can fail.
    for (int i = 0; i < 4000; ++i) SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"0123456789"));
    ASSERT_LT(GetWindowTextLengthW(edit_), 40000);
    SetWindowTextW(edit_, L"");

    EditLogSink sink(edit_, bar_);
    tavirel::ConsoleLog console;
    for (int i = 0; i < 2000; ++i) {
        console.Write(line + u"\n");
        console.Flush(sink);
    }
    EXPECT_EQ(GetWindowTextLengthW(edit_), 2000 * 101);
    EXPECT_EQ(Text().substr(0, 101), line + u"\r\n");
}

TEST_F(Controls, TailReplacementsGiveTheConsoleText) {
    EditLogSink sink(edit_, bar_);
    tavirel::ConsoleLog console;
    const std::u16string_view writes[] = {
        u"[youtube] abc: Downloading webpage\n",
        u"[download]   0.0% of 10.00MiB\r",
        u"[download]  47.1% of 10.00MiB\r[download]  98.",
        u"0% of 10.00MiB\r",
        u"[download] 100% of 10.00MiB  \r",
        u"\n[Merger] Merging formats\n",
    };
    for (auto w : writes) {
        console.Write(w);
        console.Flush(sink);
    }
    EXPECT_EQ(Text(), u"[youtube] abc: Downloading webpage\r\n[download] 100% of 10.00MiB  \r\n[Merger] Merging formats\r\n");
}

TEST_F(Controls, TheLogIsScrolledToItsLastLine) {
    EditLogSink sink(edit_, bar_);
    tavirel::ConsoleLog console;
    for (int i = 0; i < 300; ++i) console.Write(u"line " + platform::U16(std::to_wstring(i)) + u"\n");
    console.Write(u"last");
    console.Flush(sink);
    const auto lines = SendMessageW(edit_, EM_GETLINECOUNT, 0, 0);
    const auto first = SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    RECT r{};
    SendMessageW(edit_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    const LRESULT lastVisible = SendMessageW(edit_, EM_CHARFROMPOS, 0, MAKELPARAM(r.left + 1, r.bottom - 2));
    EXPECT_GT(first, 0);
    EXPECT_EQ(HIWORD(lastVisible), lines - 1);
}

TEST_F(Controls, TheBarMovesAndTheHookSeesEachNewPosition) {
    Mirror sink(edit_, bar_);
    for (int p : {0, 12, 12, 57, 100, 100, 3}) sink.SetProgress(p);
    EXPECT_EQ(SendMessageW(bar_, PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(sink.seen, (std::vector<int>{12, 57, 100, 3}));  // the bar starts at 0
}

// Busy is the bar's marquee; a position ends it, even the position the bar had.
TEST_F(Controls, BusyIsTheMarqueeUntilAPosition) {
    Mirror sink(edit_, bar_);
    const auto marquee = [&] { return (GetWindowLongPtrW(bar_, GWL_STYLE) & PBS_MARQUEE) != 0; };
    sink.SetProgress(40);
    sink.SetBusy();
    EXPECT_TRUE(marquee());
    sink.SetBusy();
    EXPECT_TRUE(marquee());
    sink.SetProgress(40);
    EXPECT_FALSE(marquee());
    EXPECT_EQ(SendMessageW(bar_, PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(sink.seen, (std::vector<int>{40, 40}));
}

// The real Tavirel.exe, driven from this separate process: its window, its controls as the
// stored layout places them, the keyboard, resizing, the Carbon look, DPI 144, closing.
#include "tests/support/window_driver.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tavirel::test;

namespace {

std::wstring ProgramPath() { return BinFolder() + L"Tavirel.exe"; }

struct Expected {
    const char16_t* className;
    RECT rect;              // at 96 DPI, client coordinates
    const char16_t* text;   // nullptr: checked apart
    bool tabStop;
    LONG_PTR required;      // style bits that must be set
    LONG_PTR forbidden;     // style bits that must not be
};

// In z-order, which is the tab order: the four controls Tab stops on, the bar, then the labels.
const Expected kControls[] = {
    {u"Edit", {72, 24, 72 + 433, 24 + 23}, nullptr, true, ES_AUTOHSCROLL, ES_MULTILINE},
    {u"ComboBox", {72, 64, 72 + 145, 64 + 23}, u"V\u00EDdeo (MP4)", true, CBS_DROPDOWN | CBS_AUTOHSCROLL,
     CBS_SIMPLE & ~CBS_DROPDOWN},
    {u"Edit", {72, 104, 72 + 433, 104 + 89}, u"MemoLog", true, ES_MULTILINE | ES_WANTRETURN,
     ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL},
    {u"Button", {430, 216, 430 + 75, 216 + 25}, u"Download", true, 0, 0},
    {u"msctls_progress32", {0, 247, 540, 273}, u"", false, 0, 0},
    {u"Static", {32, 26, 32 + 15, 26 + 15}, u"Url", false, 0, 0},
    {u"Static", {24, 72, 24 + 45, 72 + 15}, u"Formato", false, 0, 0},
    {u"Static", {24, 112, 24 + 20, 112 + 15}, u"Log", false, 0, 0},
};

std::string Show(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof(text), "{%ld,%ld,%ld,%ld}", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    return text;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

RECT Scaled(const RECT& r, int dpi) {
    return {MulDiv(r.left, dpi, 96), MulDiv(r.top, dpi, 96), MulDiv(r.left, dpi, 96) + MulDiv(r.right - r.left, dpi, 96),
            MulDiv(r.top, dpi, 96) + MulDiv(r.bottom - r.top, dpi, 96)};
}

bool IsSampleAddress(const std::u16string& s) {
    const std::u16string head = u"https://www.youtube.com/watch?v=";
    if (s.size() != head.size() + 11 || s.compare(0, head.size(), head) != 0) return false;
    for (char16_t c : s.substr(head.size()))
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'))
            return false;
    return true;
}

int OtherVisibleWindows(DWORD processId, HWND main) {
    struct Count {
        DWORD pid;
        HWND main;
        int n;
    } count{processId, main, 0};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Count*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == c->pid && hwnd != c->main && IsWindowVisible(hwnd)) ++c->n;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
}

class MainWindow : public ::testing::Test {
protected:
    void Start() {
        app_ = AppProcess::Start(ProgramPath());
        ASSERT_TRUE(app_.Started()) << "CreateProcess failed: " << app_.LastError();
        main_ = app_.WaitForMainWindow();
        ASSERT_NE(main_, nullptr) << "no window \"Download videos YouTube\"";
        controls_ = Children(main_);
        ASSERT_EQ(controls_.size(), std::size(kControls));
    }

    // Every control at its layout place for this DPI; the bar along the bottom of the client.
    void ExpectLayoutAt(int dpi) {
        const SIZE client = ClientSize(main_);
        EXPECT_EQ(client.cx, MulDiv(540, dpi, 96));
        EXPECT_EQ(client.cy, MulDiv(273, dpi, 96));
        for (std::size_t i = 0; i < std::size(kControls); ++i) {
            RECT want = Scaled(kControls[i].rect, dpi);
            if (kControls[i].className == std::u16string(u"msctls_progress32"))
                want = RECT{0, client.cy - MulDiv(26, dpi, 96), client.cx, client.cy};
            const RECT got = controls_[i].rect;
            if (kControls[i].className == std::u16string(u"Static")) {
                // A label is as wide as its text in its own font (tests/win/test_forms.cpp), at
                // the layout's left and top.
                EXPECT_EQ(got.left, want.left) << "label " << i;
                EXPECT_EQ(got.top, want.top) << "label " << i;
                EXPECT_GE(got.bottom, want.bottom) << "label " << i;
                EXPECT_GT(got.right, got.left) << "label " << i;
                continue;
            }
            EXPECT_TRUE(EqualRect(&got, &want)) << "control " << i << " (" << Narrow(controls_[i].className)
                                                << "): " << Show(got) << " instead of " << Show(want);
        }
    }

    AppProcess app_;
    HWND main_ = nullptr;
    std::vector<ChildWindow> controls_;
};

}  // namespace

TEST_F(MainWindow, ShowsItsLayoutAt96Dpi) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(ClassName(main_), u"TForm1");
    const LONG_PTR style = GetWindowLongPtrW(main_, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // sizeable, system menu, min and max
    // The main window itself has the taskbar button: unowned, an application window.
    EXPECT_EQ(GetWindow(main_, GW_OWNER), nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(main_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    ExpectLayoutAt(96);

    // Centred on the desktop.
    const RECT w = WindowRect(main_);
    const int desktopX = GetSystemMetrics(SM_XVIRTUALSCREEN), desktopW = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopY = GetSystemMetrics(SM_YVIRTUALSCREEN), desktopH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_NEAR(w.left - desktopX, desktopX + desktopW - w.right, 1);
    EXPECT_NEAR(w.top - desktopY, desktopY + desktopH - w.bottom, 1);

    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        const Expected& e = kControls[i];
        const ChildWindow& c = controls_[i];
        SCOPED_TRACE("control " + std::to_string(i) + " " + Narrow(c.className));
        EXPECT_EQ(c.className, e.className);
        if (e.text) {
            EXPECT_EQ(c.text, e.text);
        }
        EXPECT_EQ((c.style & WS_TABSTOP) != 0, e.tabStop);
        EXPECT_EQ(c.style & e.required, e.required);
        EXPECT_EQ(c.style & e.forbidden, 0);
        EXPECT_TRUE(c.style & WS_VISIBLE);
        EXPECT_TRUE(IsWindowEnabled(c.hwnd));
        // Enter and Escape send IDOK and IDCANCEL; no control answers to those.
        EXPECT_NE(c.id, IDOK);
        EXPECT_NE(c.id, IDCANCEL);
    }
    EXPECT_TRUE(IsSampleAddress(controls_[0].text)) << Narrow(controls_[0].text);

    // The combo box: a drop-down with an editable field, two items, the first selected, eight
    // visible when open.
    const HWND combo = controls_[1].hwnd;
    EXPECT_EQ(controls_[1].style & 3, CBS_DROPDOWN);
    EXPECT_EQ(ComboItems(combo), (std::vector<std::u16string>{u"V\u00EDdeo (MP4)", u"\u00C1udio (MP3)"}));
    EXPECT_EQ(ComboSelection(combo), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETMINVISIBLE, 0, 0), 8);
    EXPECT_NE(ComboEdit(combo), nullptr);

    // The log: the single line "MemoLog".
    EXPECT_EQ(SendMessageW(controls_[2].hwnd, EM_GETLINECOUNT, 0, 0), 1);

    // The button: a plain push button, not the default one, so Enter does not press it.
    EXPECT_EQ(controls_[3].style & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_NE(HIWORD(SendMessageW(main_, DM_GETDEFID, 0, 0)), DC_HASDEFID);

    // The bar: 0 of 0..100.
    const ProgressRange range = GetProgressRange(controls_[4].hwnd);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 100);
    EXPECT_EQ(ProgressPosition(controls_[4].hwnd), 0);

    // The window's icon is checked in its own process (tests/win/test_forms.cpp): Wine answers
    // WM_GETICON from another process with nothing.
}

TEST_F(MainWindow, TabMovesThroughTheControlsInTabOrder) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto focusedControl = [&]() -> int {
        const HWND focus = FocusedWindow(main_);
        for (std::size_t i = 0; i < controls_.size(); ++i)
            if (focus && (focus == controls_[i].hwnd || IsChild(controls_[i].hwnd, focus))) return static_cast<int>(i);
        return -1;
    };
    // The address box has the focus at start, its text selected (the focus first, then the selection).
    DWORD start = 0, end = 0;
    auto selection = [&] {
        SendMessageW(controls_[0].hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return start == 0 && end == controls_[0].text.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return focusedControl() == 0 && selection(); }))
        << "focus on " << focusedControl() << ", selection " << start << ".." << end;

    // Address, format, log, button, and round again; the bar and the labels are skipped.
    for (int expected : {1, 2, 3, 0, 1}) {
        PostKey(FocusedWindow(main_), VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return focusedControl() == expected; }))
            << "expected control " << expected << ", focus on " << focusedControl();
    }
}

TEST_F(MainWindow, EnterAndTypingEditTheFieldsWithoutPressingTheButton) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const HWND edit = controls_[0].hwnd;
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(main_) == edit; }));
    // Typing replaces the selected address; Enter in the address box is no click and no newline.
    PostKey(edit, VK_END);
    TypeText(edit, u"&x=1");
    PostKey(edit, VK_RETURN);
    TypeText(edit, u"\r");
    TypeText(edit, u"!");
    const std::u16string want = controls_[0].text + u"&x=1!";
    EXPECT_TRUE(WaitUntil([&] { return Text(edit) == want; })) << Narrow(Text(edit));
    EXPECT_EQ(FocusedWindow(main_), edit);
    // A click would have opened a message box or the save dialog before the text after Enter
    // was typed; the window is still alone.
    EXPECT_EQ(OtherVisibleWindows(app_.Id(), main_), 0);

    // In the log Enter breaks the line.
    const HWND memo = controls_[2].hwnd;
    PostKey(edit, VK_TAB);
    PostKey(edit, VK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(main_) == memo; }));
    SendMessageW(memo, EM_SETSEL, 7, 7);
    TypeText(memo, u"\rok");
    EXPECT_TRUE(WaitUntil([&] { return Text(memo) == u"MemoLog\r\nok"; })) << Narrow(Text(memo));
}

TEST_F(MainWindow, FormatBoxCompletesTypedTextAndSelectsNothingForOtherText) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const HWND combo = controls_[1].hwnd;
    const HWND edit = ComboEdit(combo);
    ASSERT_NE(edit, nullptr);

    struct Case {
        std::u16string typed;
        std::u16string text;  // what the field shows after
        int selection;
    } const cases[] = {
        {u"\u00E1", u"\u00C1udio (MP3)", 1},  // case ignored, the item's own spelling shown
        {u"v", u"V\u00EDdeo (MP4)", 0},
        {u"x", u"x", -1},                      // no item starts so: none is selected
        {u"Vx", u"Vx", -1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetText(edit, u""));
        TypeText(edit, c.typed);
        EXPECT_TRUE(WaitUntil([&] { return Text(combo) == c.text && ComboSelection(combo) == c.selection; }))
            << Narrow(c.typed) << ": shows " << Narrow(Text(combo)) << ", selection " << ComboSelection(combo);
    }
    // Picking from the list selects again.
    ASSERT_TRUE(SelectComboItem(combo, 1));
    EXPECT_EQ(Text(combo), u"\u00C1udio (MP3)");
    EXPECT_EQ(ComboSelection(combo), 1);
}

TEST_F(MainWindow, ResizingWidensOnlyTheProgressBar) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const RECT before = WindowRect(main_);
    ASSERT_TRUE(SetWindowPos(main_, nullptr, before.left, before.top, before.right - before.left + 200,
                             before.bottom - before.top + 120, SWP_NOZORDER | SWP_NOACTIVATE));
    const SIZE client = ClientSize(main_);
    ASSERT_EQ(client.cx, 740);
    ASSERT_EQ(client.cy, 393);
    const HWND bar = controls_[4].hwnd;
    ASSERT_TRUE(WaitUntil([&] { return RectInParent(bar).right == client.cx; }));
    const auto after = Children(main_);
    for (std::size_t i = 0; i < after.size(); ++i) {
        RECT want = controls_[i].rect;
        if (i == 4) want = RECT{0, client.cy - 26, client.cx, client.cy};
        EXPECT_TRUE(EqualRect(&after[i].rect, &want)) << "control " << i << ": " << Show(after[i].rect)
                                                      << " instead of " << Show(want);
    }
}

TEST_F(MainWindow, CarbonStyleDarkensEveryControl) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Point {
        const char* where;
        int x, y;
    } const points[] = {
        {"window, top left", 5, 5},       {"window, right", 530, 120},   {"window, under the log", 200, 205},
        {"address box", 500, 35},         {"format field", 80, 80},      {"log", 300, 180},
        {"button face", 436, 220},        {"button face, low", 500, 236}, {"progress bar", 270, 268},
    };
    // Text is light on that ground: the log's first letter has bright pixels.
    auto brightestOfTheLetter = [](const Capture& shot) {
        int brightest = 0;
        for (int y = 108; y < 124; ++y)
            for (int x = 76; x < 90; ++x) brightest = std::max(brightest, Brightness(shot.At(x, y)));
        return brightest;
    };
    auto painted = [&](const Capture& shot) {
        if (shot.width != 540) return false;
        for (const Point& p : points)
            if (Brightness(shot.At(p.x, p.y)) >= 80) return false;
        return brightestOfTheLetter(shot) > 150;
    };
    // Each control paints itself when it gets to it: wait until all of them have.
    Capture shot;
    EXPECT_TRUE(WaitUntil([&] { return painted(shot = CaptureClient(main_)); }));
    ASSERT_EQ(shot.width, 540);
    for (const Point& p : points)
        EXPECT_LT(Brightness(shot.At(p.x, p.y)), 80) << p.where << ": " << std::hex << shot.At(p.x, p.y);
    EXPECT_GT(brightestOfTheLetter(shot), 150);
}

TEST_F(MainWindow, ClosingTheWindowEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Start());
    PostClose(main_);
    EXPECT_TRUE(app_.WaitForExit());
    EXPECT_EQ(app_.ExitCode(), 0u);
}

TEST_F(MainWindow, At144DpiEveryPlaceAndSizeIsOneAndAHalfTimesLarger) {
    ScopedLogPixels dpi(144);
    ASSERT_TRUE(dpi.Ok());
    ASSERT_NO_FATAL_FAILURE(Start());
    ExpectLayoutAt(144);
}

// Forms in this process, built from the resources of the real Tavirel.exe (loaded as a data file):
// the main form's font, icon and DPI change, errors in handlers, layouts that do not fit their
// class, closing, taskbar progress, the style manager and the application's message handling.
#include "platform/application.hpp"
#include "platform/attention.hpp"
#include "platform/controls.hpp"
#include "platform/exception.hpp"
#include "platform/resources.hpp"
#include "platform/style_manager.hpp"
#include "tests/support/message_box_driver.hpp"
#include "tests/support/window_driver.hpp"
#include "ui/MainForm.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using platform::TObject;
using tavirel::test::MessageBoxAnswerer;

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::wstring exe = tavirel::test::BinFolder() + L"Tavirel.exe";
        module_ = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
        platform::SetResourceInstance(module_);
        platform::Application.Initialize();
    }
    void TearDown() override {
        platform::SetResourceInstance(nullptr);
        if (module_) FreeLibrary(module_);
    }

private:
    HMODULE module_ = nullptr;
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

LOGFONTW FontOf(HWND hwnd) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
    return lf;
}

RECT RectIn(HWND hwnd) { return tavirel::test::RectInParent(hwnd); }

// A small form of the test's own, with a button whose handler fails as it is told.
class TestForm : public platform::TForm {
public:
    platform::TButton* Go = nullptr;
    std::function<void()> onGo;
    bool allowClose = true;

    void GoClick(TObject*) {
        if (onGo) onGo();
    }
    void FormCloseQuery(TObject*, bool& CanClose) { CanClose = allowClose; }

    explicit TestForm(std::string_view layout) {
        Publish(u"Go", Go);
        Publish(u"GoClick", &TestForm::GoClick);
        Publish(u"FormCloseQuery", &TestForm::FormCloseQuery);
        CreateFromLayout(layout, u"TESTFORM");
    }
};

constexpr std::string_view kTestLayout =
    "object F: TTestForm\n"
    "  Caption = 'test'\n"
    "  ClientWidth = 200\n"
    "  ClientHeight = 100\n"
    "  OnCloseQuery = FormCloseQuery\n"
    "  object Go: TButton\n"
    "    Width = 75\n"
    "    Height = 25\n"
    "    OnClick = GoClick\n"
    "  end\n"
    "end\n";

// Records what the taskbar is told.
class FakeTaskbar : public ITaskbarList3 {
public:
    std::vector<std::string> calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE HrInit() override {
        calls.push_back("init");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG done, ULONGLONG total) override {
        calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG state) override {
        calls.push_back(state == TBPF_NORMAL       ? "normal"
                        : state == TBPF_NOPROGRESS ? "none"
                        : state == TBPF_ERROR      ? "error"
                        : state == TBPF_PAUSED     ? "paused"
                        : state == TBPF_INDETERMINATE ? "busy"
                                                   : "other");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

}  // namespace

TEST(MainForm, IsBuiltFromTheProgramsLayoutWithItsFontAndIcon) {
    TForm1 form;
    ASSERT_NE(form.Handle(), nullptr);
    for (platform::TControl* c : std::vector<platform::TControl*>{form.EditURL, form.ComboBoxFormat, form.BtnDownload,
                                                                  form.ProgressBarDownload, form.MemoLog, form.Label1,
                                                                  form.Label2, form.Label3})
        ASSERT_NE(c, nullptr);
    EXPECT_EQ(form.Caption(), u"Download videos YouTube");
    EXPECT_EQ(form.ComboBoxFormat->ItemIndex(), 0);
    EXPECT_EQ(form.ComboBoxFormat->ItemCount(), 2);
    EXPECT_EQ(form.ComboBoxFormat->Item(1), u"\u00C1udio (MP3)");
    EXPECT_EQ(form.MemoLog->Text(), u"MemoLog");
    EXPECT_EQ(form.MemoLog->GetTextLen(), 7);
    EXPECT_EQ(form.BtnDownload->Caption(), u"Download");
    EXPECT_EQ(form.Label2->Caption(), u"Formato");
    EXPECT_EQ(form.ProgressBarDownload->Min(), 0);
    EXPECT_EQ(form.ProgressBarDownload->Max(), 100);

    // "Segoe UI" at -12 for 96 DPI, on the form and every control.
    const int dpi = form.Dpi();
    for (const auto& c : form.Controls()) {
        const LOGFONTW lf = FontOf(c->Handle());
        EXPECT_EQ(std::wstring(lf.lfFaceName), L"Segoe UI") << Narrow(c->Name());
        EXPECT_EQ(lf.lfHeight, MulDiv(-12, dpi, 96)) << Narrow(c->Name());
        EXPECT_EQ(lf.lfWeight, FW_NORMAL);
        EXPECT_FALSE(lf.lfItalic || lf.lfUnderline || lf.lfStrikeOut);
    }

    // The window shows the program's icon at its own 44x44.
    auto icon = reinterpret_cast<HICON>(SendMessageW(form.Handle(), WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 44);
    EXPECT_EQ(bm.bmHeight, 44);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    // The memo takes more than 32K characters.
    const std::u16string big(40000, u'x');
    form.MemoLog->SetText(big);
    EXPECT_EQ(form.MemoLog->GetTextLen(), 40000);
    form.MemoLog->Clear();
    EXPECT_EQ(form.MemoLog->GetTextLen(), 0);
}

TEST(MainForm, FollowsADpiChangeToTheSuggestedRectangle) {
    TForm1 form;
    ASSERT_EQ(form.Dpi(), 96);
    RECT suggested{100, 50, 100 + 900, 50 + 500};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form.Dpi(), 144);
    const RECT w = tavirel::test::WindowRect(form.Handle());
    EXPECT_TRUE(EqualRect(&w, &suggested));
    EXPECT_EQ(FontOf(form.EditURL->Handle()).lfHeight, -18);
    const RECT edit = RectIn(form.EditURL->Handle());
    EXPECT_EQ(edit.left, 108);
    EXPECT_EQ(edit.top, 36);
    EXPECT_EQ(edit.right - edit.left, 650);  // 433 * 1.5, rounded
    EXPECT_EQ(edit.bottom - edit.top, 35);
    const RECT button = RectIn(form.BtnDownload->Handle());
    EXPECT_EQ(button.left, 645);
    EXPECT_EQ(button.top, 324);
    // The bar spans the new client width along its bottom.
    const SIZE client = tavirel::test::ClientSize(form.Handle());
    const RECT bar = RectIn(form.ProgressBarDownload->Handle());
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, client.cx);
    EXPECT_EQ(bar.bottom, client.cy);
    EXPECT_EQ(bar.bottom - bar.top, 39);

    // And back.
    RECT back{100, 50, 100 + 600, 50 + 330};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(FontOf(form.EditURL->Handle()).lfHeight, -12);
    EXPECT_EQ(RectIn(form.EditURL->Handle()).right, 72 + 433);
}

// The text's width in the label's own font, as the system measures it.
LONG TextWidth(HWND label) {
    const std::u16string text = tavirel::test::Text(label);
    HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return size.cx;
}

// A label is as wide as its text in its font, whatever the font measures here (a font put in
// Segoe UI's place may be wider), at its stored left and top, at every DPI.
TEST(MainForm, LabelsAreAsWideAsTheirTextAtTheirStoredPlaces) {
    TForm1 form;
    struct Stored {
        platform::TLabel* label;
        int left, top;
    } const stored[] = {{form.Label1, 32, 26}, {form.Label2, 24, 72}, {form.Label3, 24, 112}};
    RECT suggested{100, 50, 100 + 900, 50 + 500};
    for (int dpi : {96, 144}) {
        if (dpi != form.Dpi())
            SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        ASSERT_EQ(form.Dpi(), dpi);
        for (const Stored& s : stored) {
            const RECT r = RectIn(s.label->Handle());
            SCOPED_TRACE(Narrow(s.label->Caption()) + " at " + std::to_string(dpi));
            EXPECT_GE(r.right - r.left, TextWidth(s.label->Handle()));
            EXPECT_GT(TextWidth(s.label->Handle()), 0);
            EXPECT_EQ(r.left, MulDiv(s.left, dpi, 96));
            EXPECT_EQ(r.top, MulDiv(s.top, dpi, 96));
        }
    }
    // A longer caption widens it; the place stays.
    form.Label2->SetCaption(u"Formato do arquivo");
    const RECT r = RectIn(form.Label2->Handle());
    EXPECT_GE(r.right - r.left, TextWidth(form.Label2->Handle()));
    EXPECT_EQ(r.left, MulDiv(24, 144, 96));
}

// "Make text bigger" in the registry, for the life of the object.
class ScopedTextScale {
public:
    explicit ScopedTextScale(DWORD percent) { Set(percent); }
    ~ScopedTextScale() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"TextScaleFactor"); }
    ScopedTextScale(const ScopedTextScale&) = delete;
    ScopedTextScale& operator=(const ScopedTextScale&) = delete;
    void Set(DWORD percent) {
        ok_ = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"TextScaleFactor", REG_DWORD, &percent, sizeof(percent)) ==
              ERROR_SUCCESS;
    }
    [[nodiscard]] bool Ok() const noexcept { return ok_; }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Accessibility";
    bool ok_ = false;
};

// The text-scale factor on top of the DPI: the font, and with it the whole layout, grows, so that
// the larger text fits the controls' places; labels stay as wide as their text.
TEST(MainForm, FollowsTheTextScaleFactor) {
    ScopedTextScale scale(150);
    ASSERT_TRUE(scale.Ok());
    TForm1 form;
    ASSERT_EQ(form.Dpi(), 96);
    EXPECT_EQ(FontOf(form.EditURL->Handle()).lfHeight, -18);
    EXPECT_EQ(FontOf(form.Label1->Handle()).lfHeight, -18);
    const SIZE client = tavirel::test::ClientSize(form.Handle());
    EXPECT_EQ(client.cx, 810);
    EXPECT_EQ(client.cy, 410);
    const RECT edit = RectIn(form.EditURL->Handle());
    EXPECT_EQ(edit.left, 108);
    EXPECT_EQ(edit.top, 36);
    EXPECT_EQ(edit.right - edit.left, 650);
    const RECT label = RectIn(form.Label2->Handle());
    EXPECT_EQ(label.left, 36);
    EXPECT_EQ(label.top, 108);
    EXPECT_GE(label.right - label.left, TextWidth(form.Label2->Handle()));

    // Changed while the program runs: Windows says so with WM_SETTINGCHANGE.
    scale.Set(100);
    ASSERT_TRUE(scale.Ok());
    SendMessageW(form.Handle(), WM_SETTINGCHANGE, 0, 0);
    EXPECT_EQ(FontOf(form.EditURL->Handle()).lfHeight, -12);
    EXPECT_EQ(tavirel::test::ClientSize(form.Handle()).cx, 540);
    EXPECT_EQ(RectIn(form.EditURL->Handle()).right, 72 + 433);
}

TEST(MainForm, TaskbarFollowsTheProgressBarHoweverItIsSet) {
    TForm1 form;
    FakeTaskbar taskbar;
    form.ProgressBarDownload->SetShowOnTaskbar(true, &taskbar);
    const HWND bar = form.ProgressBarDownload->Handle();
    SendMessageW(bar, PBM_SETPOS, 40, 0);  // as a sink over the bar's handle does
    SendMessageW(bar, PBM_SETPOS, 40, 0);
    form.ProgressBarDownload->SetPosition(100);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    SendMessageW(bar, PBM_SETPOS, 7, 0);
    EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"normal", "value 40/100", "value 100/100", "none", "normal",
                                                       "value 7/100"}));
    EXPECT_EQ(form.ProgressBarDownload->Position(), 7);
}

// A failure's or a cancel's state shows on the taskbar button until the bar moves or goes back
// to normal; on an empty bar it fills the button so that it shows at all.
TEST(MainForm, TaskbarFollowsTheBarsState) {
    using platform::TProgressBarState;
    TForm1 form;
    FakeTaskbar taskbar;
    platform::TProgressBar& bar = *form.ProgressBarDownload;
    bar.SetShowOnTaskbar(true, &taskbar);
    bar.SetPosition(30);
    bar.SetState(TProgressBarState::Error);
    EXPECT_EQ(bar.State(), TProgressBarState::Error);
    EXPECT_EQ(bar.Position(), 30);
    bar.SetPosition(0);
    bar.SetState(TProgressBarState::Normal);
    EXPECT_EQ(bar.State(), TProgressBarState::Normal);
    bar.SetState(TProgressBarState::Paused);
    EXPECT_EQ(bar.State(), TProgressBarState::Paused);
    bar.SetPosition(0);
    bar.SetState(TProgressBarState::Normal);
    bar.SetState(TProgressBarState::Error);
    bar.SetPosition(20);
    bar.SetState(TProgressBarState::Normal);
    EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"normal", "value 30/100", "error", "none", "paused",
                                                       "value 100/100", "none", "error", "value 100/100", "normal",
                                                       "value 20/100"}));
}

// Busy is the marquee on the bar (PBS_MARQUEE) and indeterminate on the taskbar button, however
// it is set; a position, an error or a pause ends it, on the button too.
TEST(MainForm, TaskbarFollowsTheBarsBusyState) {
    using platform::TProgressBarState;
    TForm1 form;
    FakeTaskbar taskbar;
    platform::TProgressBar& bar = *form.ProgressBarDownload;
    const HWND h = bar.Handle();
    bar.SetShowOnTaskbar(true, &taskbar);
    const auto marquee = [&] { return (GetWindowLongPtrW(h, GWL_STYLE) & PBS_MARQUEE) != 0; };
    bar.SetBusy(true);
    EXPECT_TRUE(bar.Busy());
    EXPECT_TRUE(marquee());
    bar.SetBusy(true);                        // once is enough
    SendMessageW(h, PBM_SETPOS, 30, 0);       // a position ends it
    EXPECT_FALSE(bar.Busy());
    EXPECT_FALSE(marquee());
    EXPECT_EQ(bar.Position(), 30);
    SendMessageW(h, PBM_SETMARQUEE, TRUE, 30);  // straight to the handle, as the log sink does
    EXPECT_TRUE(marquee());
    bar.SetState(TProgressBarState::Paused);  // a cancel while busy
    EXPECT_FALSE(bar.Busy());
    bar.SetPosition(0);
    bar.SetState(TProgressBarState::Normal);
    bar.SetBusy(true);
    bar.SetBusy(false);                       // back to the position it had
    bar.SetBusy(true);
    bar.SetPosition(100);
    EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"busy", "normal", "value 30/100", "busy", "paused", "none",
                                                       "busy", "none", "busy", "normal", "value 100/100"}));
    // A taskbar made anew (Explorer restarted) is shown the busy state again.
    bar.SetPosition(0);
    bar.SetBusy(true);
    taskbar.calls.clear();
    SendMessageW(form.Handle(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"init", "none", "busy"}));
}

// Explorer restarted: the taskbar sends its registered message again, and the list is initialised
// again and shown the bar's position and state as they are.
TEST(MainForm, TaskbarButtonCreatedShowsTheStateAgain) {
    using platform::TProgressBarState;
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    ASSERT_NE(created, 0u);
    TForm1 form;
    FakeTaskbar taskbar;
    platform::TProgressBar& bar = *form.ProgressBarDownload;
    bar.SetShowOnTaskbar(true, &taskbar);
    struct Case {
        int position;
        TProgressBarState state;
        std::vector<std::string> calls;
    } const cases[] = {
        {40, TProgressBarState::Normal, {"init", "normal", "value 40/100"}},
        {0, TProgressBarState::Normal, {"init", "none"}},
        {30, TProgressBarState::Error, {"init", "normal", "value 30/100", "error"}},
        {0, TProgressBarState::Paused, {"init", "none", "paused", "value 100/100"}},
    };
    for (const Case& c : cases) {
        bar.SetState(TProgressBarState::Normal);
        bar.SetPosition(c.position);
        bar.SetState(c.state);
        taskbar.calls.clear();
        SendMessageW(form.Handle(), created, 0, 0);
        EXPECT_EQ(taskbar.calls, c.calls) << c.position;
        // Each arrival alike.
        taskbar.calls.clear();
        SendMessageW(form.Handle(), created, 0, 0);
        EXPECT_EQ(taskbar.calls, c.calls) << c.position << ", again";
    }
}

// FlashWindowEx tells the window to draw its caption as active (WM_NCACTIVATE) while it is not.
TEST(Attention, FlashesOnlyAWindowThatIsNotInFront) {
    TestForm program(kTestLayout), other(kTestLayout);
    program.Show();
    other.Show();
    static std::vector<WPARAM> ncActivate;
    static WNDPROC original = nullptr;
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        program.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_NCACTIVATE) ncActivate.push_back(w);
            return CallWindowProcW(original, h, m, w, l);
        })));

    ASSERT_TRUE(SetForegroundWindow(other.Handle()));
    ASSERT_EQ(GetForegroundWindow(), other.Handle());
    ncActivate.clear();
    EXPECT_TRUE(platform::FlashIfInBackground(program.Handle()));
    EXPECT_EQ(ncActivate, std::vector<WPARAM>{TRUE});

    ASSERT_TRUE(SetForegroundWindow(program.Handle()));
    ASSERT_EQ(GetForegroundWindow(), program.Handle());
    ncActivate.clear();
    EXPECT_FALSE(platform::FlashIfInBackground(program.Handle()));
    EXPECT_TRUE(ncActivate.empty());
    SetWindowLongPtrW(program.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

TEST(Forms, ErrorInAHandlerIsShownAndTheFormGoesOn) {
    TestForm form(kTestLayout);
    struct Case {
        std::function<void()> fail;
        std::u16string shown;
    } const cases[] = {
        {[] { throw platform::Exception(u"N\u00E3o deu certo"); }, u"N\u00E3o deu certo"},
        {[] { throw std::runtime_error("plain error"); }, u"plain error"},
        {[] { throw 42; }, u"Erro desconhecido."},
    };
    for (const Case& c : cases) {
        form.onGo = c.fail;
        MessageBoxAnswerer answer(IDOK);
        SendMessageW(form.Go->Handle(), BM_CLICK, 0, 0);  // the click runs here, in this thread
        const auto box = answer.Result();
        ASSERT_TRUE(box) << Narrow(c.shown);
        EXPECT_EQ(box->text, c.shown);
        EXPECT_TRUE(answer.Answered());
        EXPECT_TRUE(IsWindow(form.Handle()));
    }
    // And it still works.
    bool clicked = false;
    form.onGo = [&] { clicked = true; };
    SendMessageW(form.Go->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(clicked);
}

TEST(Forms, CloseQueryCanKeepTheWindowOpen) {
    TestForm form(kTestLayout);
    const HWND hwnd = form.Handle();
    form.allowClose = false;
    form.Close();
    EXPECT_TRUE(IsWindow(hwnd));
    form.allowClose = true;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(form.Handle(), nullptr);
}

TEST(Forms, LayoutThatDoesNotFitItsClassIsRefusedNamingTheLine) {
    struct Case {
        std::string_view layout;
        std::u16string message;
    } const cases[] = {
        {"object F: TTestForm\nend\n", u"TESTFORM, line 1: no control \"Go\" for the form's field of that name"},
        {"object F: TTestForm\n  object Go: TEdit\n  end\nend\n",
         u"TESTFORM, line 2: \"Go\" is a TEdit; the form's field is a TButton"},
        {"object F: TTestForm\n  object Go: TButton\n    OnClick = Missing\n  end\nend\n",
         u"TESTFORM, line 2: the form publishes no handler \"Missing\" for OnClick of \"Go\""},
        {"object F: TTestForm\n  OnCloseQuery = Nope\n  object Go: TButton\n  end\nend\n",
         u"TESTFORM, line 1: the form publishes no handler \"Nope\" for OnCloseQuery"},
        {"object F: TTestForm\n  object Go: TButton\n    Widht = 3\n  end\nend\n",
         u"TESTFORM, line 3: unknown property \"Widht\" of TButton"},
        {"object F: TTestForm\n  object Go: TButton\n", u"TESTFORM, line 3: \"end\" missing for object \"Go\" from line 2"},
    };
    for (const Case& c : cases) {
        try {
            TestForm form(c.layout);
            ADD_FAILURE() << "accepted: " << c.layout;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.layout;
        }
    }
}

TEST(StyleManager, SetsStoredStylesAndReportsOthers) {
    EXPECT_EQ(platform::TStyleManager::StyleNames(),
              (std::vector<std::u16string>{u"Carbon", u"Cobalt XEMedia", u"Glossy"}));
    {
        MessageBoxAnswerer answer(IDOK);
        EXPECT_FALSE(platform::TStyleManager::TrySetStyle(u"Aqua", true));
        const auto box = answer.Result();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, u"The style \"Aqua\" cannot be set: no style of that name is stored in the program.");
    }
    EXPECT_EQ(platform::TStyleManager::ActiveStyle(), nullptr);  // the look stays as it was
    EXPECT_FALSE(platform::TStyleManager::TrySetStyle(u"Aqua", false));

    ASSERT_TRUE(platform::TStyleManager::TrySetStyle(u"carbon", false));
    ASSERT_NE(platform::TStyleManager::ActiveStyle(), nullptr);
    EXPECT_EQ(platform::TStyleManager::ActiveStyle()->name, u"Carbon");
    EXPECT_EQ(platform::TStyleManager::ActiveStyle()->window, RGB(0x2B, 0x2B, 0x2B));

    // A form made now takes the style's colours on its bar.
    TForm1 form;
    EXPECT_EQ(SendMessageW(form.ProgressBarDownload->Handle(), PBM_GETBARCOLOR, 0, 0), RGB(0x3C, 0x8D, 0xDE));
    EXPECT_EQ(SendMessageW(form.ProgressBarDownload->Handle(), PBM_GETBKCOLOR, 0, 0), RGB(0x1F, 0x1F, 0x1F));
    ASSERT_TRUE(platform::TStyleManager::TrySetStyle(u"Glossy", false));
    EXPECT_EQ(SendMessageW(form.ProgressBarDownload->Handle(), PBM_GETBARCOLOR, 0, 0), RGB(0x48, 0xB8, 0x3A));
}

// In a style the bar draws the marquee itself: a block of the bar's colour that moves along it.
TEST(StyleManager, TheBusyBarIsDrawnInTheStyleAndMoves) {
    ASSERT_TRUE(platform::TStyleManager::TrySetStyle(u"Carbon", false));
    const platform::StyleColors& style = *platform::TStyleManager::ActiveStyle();
    TForm1 form;
    const HWND h = form.ProgressBarDownload->Handle();
    const SIZE size = tavirel::test::ClientSize(h);
    ASSERT_GT(size.cx, 40);
    // The columns drawn in the bar's colour, through the bar's own painting.
    const auto filled = [&] {
        const HDC screen = GetDC(nullptr);
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        std::vector<bool> columns;
        for (int x = 0; x < size.cx; ++x) columns.push_back(GetPixel(dc, x, size.cy / 2) == style.progressBar);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return columns;
    };
    const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    form.ProgressBarDownload->SetPosition(50);
    const auto half = filled();
    EXPECT_TRUE(half.front());
    EXPECT_NEAR(static_cast<double>(count(half)), size.cx / 2.0, 1.0);

    form.ProgressBarDownload->SetBusy(true);
    // At the two ends of its round the block stands wholly outside the bar: taken once it shows.
    std::vector<bool> first;
    EXPECT_TRUE(tavirel::test::WaitUntil([&] { return count(first = filled()) > 0; }, std::chrono::seconds(5)))
        << "no block drawn";
    EXPECT_LE(count(first), size.cx / 4);
    // A while later the block stands elsewhere.
    std::vector<bool> later;
    EXPECT_TRUE(tavirel::test::WaitUntil([&] { return (later = filled()) != first; }, std::chrono::seconds(5)));
    form.ProgressBarDownload->SetPosition(50);
    EXPECT_EQ(filled(), half);
}

TEST(Application, ProcessMessagesHandlesWhatIsQueuedAndStopsAtQuit) {
    TestForm form(kTestLayout);
    int clicks = 0;
    form.onGo = [&] { ++clicks; };
    PostMessageW(form.Go->Handle(), BM_CLICK, 0, 0);
    PostMessageW(form.Go->Handle(), BM_CLICK, 0, 0);
    platform::Application.ProcessMessages();
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(platform::Application.Terminated());

    PostQuitMessage(0);
    PostMessageW(form.Go->Handle(), BM_CLICK, 0, 0);
    platform::Application.ProcessMessages();
    EXPECT_TRUE(platform::Application.Terminated());
    // The quit stays for the outer loop.
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

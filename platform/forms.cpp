#include "platform/forms.hpp"

#include "platform/application.hpp"
#include "platform/controls.hpp"
#include "platform/dpi.hpp"
#include "platform/exception.hpp"
#include "platform/placement.hpp"
#include "platform/resources.hpp"
#include "platform/style_manager.hpp"
#include "platform/system_library.hpp"
#include "platform/system_message.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <string>

#include <commctrl.h>
#include <dwmapi.h>

namespace platform {
namespace {

using tavirel::layout::Align;
using tavirel::layout::ControlDescription;
using tavirel::layout::SystemColor;

// A form's window keeps its TForm in the window's extra bytes, at this offset. (A window
// property would cost a round trip to the server on every message under Wine.)
constexpr int kFormSlot = 0;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it. Windows 10 before 20H1
// (1809 to 1909) knows the same attribute under 19 and refuses 20.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;

// "Make text bigger" (Settings, Accessibility): 100 to 225 percent, on top of the DPI. The
// registry's copy of UISettings.TextScaleFactor, which is not a Win32 call.
int TextScale() {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
        return 100;
    return static_cast<int>(std::clamp<DWORD>(value, 100, 225));
}

// Sent by the taskbar once it has made a window's button, and again after Explorer restarts.
UINT TaskbarButtonCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

// Never destroyed: a form may be destroyed by a static object's destructor (the application
// object's) after this list would have gone, so the list must not depend on that order.
std::vector<TForm*>& LiveForms() {
    static auto* const forms = new std::vector<TForm*>;
    return *forms;
}

std::unique_ptr<TControl> MakeControl(TControl::Kind kind) {
    switch (kind) {
    case TControl::Kind::Edit: return std::make_unique<TEdit>();
    case TControl::Kind::ComboBox: return std::make_unique<TComboBox>();
    case TControl::Kind::Memo: return std::make_unique<TMemo>();
    case TControl::Kind::Button: return std::make_unique<TButton>();
    case TControl::Kind::Label: return std::make_unique<TLabel>();
    case TControl::Kind::ProgressBar: return std::make_unique<TProgressBar>();
    }
    return nullptr;
}

const char16_t* KindName(TControl::Kind kind) {
    switch (kind) {
    case TControl::Kind::Edit: return u"TEdit";
    case TControl::Kind::ComboBox: return u"TComboBox";
    case TControl::Kind::Memo: return u"TMemo";
    case TControl::Kind::Button: return u"TButton";
    case TControl::Kind::Label: return u"TLabel";
    case TControl::Kind::ProgressBar: return u"TProgressBar";
    }
    return u"?";
}

COLORREF SystemColour(SystemColor c) {
    switch (c) {
    case SystemColor::BtnFace: return GetSysColor(COLOR_BTNFACE);
    case SystemColor::BtnText: return GetSysColor(COLOR_BTNTEXT);
    case SystemColor::Window: return GetSysColor(COLOR_WINDOW);
    case SystemColor::WindowText: return GetSysColor(COLOR_WINDOWTEXT);
    }
    return GetSysColor(COLOR_BTNFACE);
}

// The monitor that holds the mouse pointer (the nearest to it; the primary one when there is no
// pointer) and its work area, in the program's (per-monitor aware) pixels.
struct PointerMonitor {
    HMONITOR monitor = nullptr;
    tavirel::placement::Rect work;
};

tavirel::placement::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

PointerMonitor MonitorOfPointer() {
    struct Found {
        std::vector<HMONITOR> handles;
        std::vector<tavirel::placement::Monitor> monitors;
    } found;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM lp) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(m, &info)) {
                auto* f = reinterpret_cast<Found*>(lp);
                f->handles.push_back(m);
                f->monitors.push_back({ToRect(info.rcMonitor), ToRect(info.rcWork)});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    POINT p{};
    if (found.monitors.empty() || !GetCursorPos(&p)) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return {MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), ToRect(work)};
    }
    const std::size_t i = tavirel::placement::MonitorAt(found.monitors, {p.x, p.y});
    return {found.handles[i], found.monitors[i].work};
}

// Never empty: the message names the code when the system has no text for it.
std::u16string ErrorText(DWORD error) {
    std::u16string text = SystemText(error);
    return text.empty() ? u"error " + U16(std::to_wstring(error)) : text;
}

std::u16string Number(int n) { return U16(std::to_wstring(n)); }

}  // namespace

// ---- TControl ----

TControl::~TControl() {
    while (!subclassed_.empty()) Unsubclass(subclassed_.back().hwnd);
}

void TControl::SetFocus() {
    if (hwnd_) ::SetFocus(hwnd_);
}

bool TControl::Focused() const noexcept {
    const HWND focus = GetFocus();
    return hwnd_ && focus && (focus == hwnd_ || IsChild(hwnd_, focus));
}

LRESULT TControl::Perform(UINT msg, WPARAM wp, LPARAM lp) const { return SendMessageW(hwnd_, msg, wp, lp); }

std::u16string WindowText(HWND window) {
    const int n = GetWindowTextLengthW(window);
    if (n <= 0) return {};
    std::wstring buffer(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(window, buffer.data(), n + 1);
    buffer.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return U16(buffer);
}

void ReplaceWindowText(HWND window, std::u16string_view text) {
    const std::u16string t(text);
    SetWindowTextW(window, W(t));
}

std::u16string TControl::ControlText() const { return WindowText(hwnd_); }

void TControl::SetControlText(std::u16string_view text) { ReplaceWindowText(hwnd_, text); }

void TControl::Place(const RECT& r) {
    RECT now{};
    GetWindowRect(hwnd_, &now);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&now), 2);
    if (EqualRect(&now, &r)) return;  // made there
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window procedure is replaced, with the control in GWLP_USERDATA (which the system's controls
// leave to the application). SetWindowSubclass would look its data up in a window property on
// every message, and under Wine each lookup is a round trip to the server.
void TControl::Subclass(HWND hwnd) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const auto original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassThunk)));
    if (original) subclassed_.push_back({hwnd, original});
    else SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

void TControl::Unsubclass(HWND hwnd) noexcept {
    const auto it = std::find_if(subclassed_.begin(), subclassed_.end(),
                                 [hwnd](const Subclassed& s) { return s.hwnd == hwnd; });
    if (it == subclassed_.end()) return;
    // Put back only while nothing has subclassed it on top of us.
    if (IsWindow(hwnd) && GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassThunk)) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->original));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    subclassed_.erase(it);
}

WNDPROC TControl::OriginalProc(HWND hwnd) const noexcept {
    for (const Subclassed& s : subclassed_)
        if (s.hwnd == hwnd) return s.original;
    return nullptr;
}

LRESULT TControl::CallOriginal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const {
    const WNDPROC original = OriginalProc(hwnd);
    return original ? CallWindowProcW(original, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT TControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return CallOriginal(hwnd, msg, wp, lp); }

LRESULT CALLBACK TControl::SubclassThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        const WNDPROC original = self->OriginalProc(hwnd);
        self->Unsubclass(hwnd);
        return original ? CallWindowProcW(original, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
    }
    try {
        return self->SubclassProc(hwnd, msg, wp, lp);
    } catch (...) {
        Application.HandleException(self);
        return 0;
    }
}

// ---- TForm ----

TForm::TForm() { LiveForms().push_back(this); }

TForm::~TForm() {
    auto& live = LiveForms();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

std::u16string TForm::Caption() const { return WindowText(hwnd_); }

void TForm::SetCaption(std::u16string_view caption) { ReplaceWindowText(hwnd_, caption); }

void TForm::CreateFromResource(const wchar_t* resourceName) {
    const std::string_view text = ResourceBytes(resourceName, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    CreateFromLayout(text, U16(resourceName));
}

void TForm::CreateFromLayout(std::string_view utf8, std::u16string_view source) {
    source_ = source;
    try {
        description_ = tavirel::layout::ReadFormLayout(utf8);
    } catch (const tavirel::layout::LayoutError& e) {
        throw Exception(source_ + u", " + e.Message());
    }
    auto fail = [this](int line, const std::u16string& what) {
        throw Exception(source_ + u", line " + Number(line) + u": " + what);
    };

    // The class and the layout must agree before a window exists.
    for (const FieldBinding& f : fields_) {
        const ControlDescription* d = description_.Find(f.name);
        if (!d) fail(description_.line, u"no control \"" + f.name + u"\" for the form's field of that name");
        if (d->kind != f.kind)
            fail(d->line, u"\"" + f.name + u"\" is a " + d->className + u"; the form's field is a " + KindName(f.kind));
    }
    auto findNotify = [this](const std::u16string& name) -> const TNotifyEvent* {
        for (const auto& h : notifyHandlers_)
            if (h.name == name) return &h.handler;
        return nullptr;
    };
    for (const ControlDescription& d : description_.controls)
        if (!d.onClick.empty() && !findNotify(d.onClick))
            fail(d.line, u"the form publishes no handler \"" + d.onClick + u"\" for OnClick of \"" + d.name + u"\"");
    if (!description_.onCloseQuery.empty()) {
        const auto it = std::find_if(closeQueryHandlers_.begin(), closeQueryHandlers_.end(),
                                     [this](const auto& h) { return h.name == description_.onCloseQuery; });
        if (it == closeQueryHandlers_.end())
            fail(description_.line, u"the form publishes no handler \"" + description_.onCloseQuery + u"\" for OnCloseQuery");
        OnCloseQuery = it->handler;
    }

    RegisterWindowClass();
    textScale_ = TextScale();
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Made at its place and size for the DPI it is expected at (that of the monitor it opens
    // on), so that it is laid out once; on a monitor at another DPI it is moved once more.
    const int expectedDpi = description_.position == tavirel::layout::FormPosition::DesktopCenter
                                ? dpi::ForMonitor(MonitorOfPointer().monitor)
                                : dpi::ForSystem();
    const RECT frame = FrameAt(expectedDpi, style);
    const std::u16string className = description_.className;
    hwnd_ = CreateWindowExW(0, W(className), W(description_.caption), style, frame.left, frame.top,
                            frame.right - frame.left, frame.bottom - frame.top,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        const DWORD error = GetLastError();
        throw Exception(u"Cannot create the window " + description_.name + u": " + ErrorText(error));
    }

    // The window's icon, at its stored size for the big one.
    bigIcon_ = Icon(static_cast<HICON>(LoadImageW(ResourceInstance(), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR)));
    smallIcon_ = Icon(static_cast<HICON>(LoadImageW(ResourceInstance(), L"MAINICON", IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                    LR_DEFAULTCOLOR)));
    if (bigIcon_.get()) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    if (smallIcon_.get()) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));

    // An elevated program's window takes no message from Explorer unless it says so.
    if (const UINT created = TaskbarButtonCreatedMessage())
        (void)ChangeWindowMessageFilterEx(hwnd_, created, MSGFLT_ALLOW, nullptr);

    dpi_ = dpi::ForWindow(hwnd_);
    if (dpi_ != expectedDpi) {
        const RECT r = FrameAt(dpi_, style);
        SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RecreateFont();
    CreateControls();
    ApplyStyle();
    Realign();
}

RECT TForm::FrameAt(int dpi, DWORD style) const noexcept {
    // Size for the client area at this DPI and text size, then the place the layout asks for.
    const int layoutDpi = LayoutDpi(dpi);
    RECT r{0, 0, dpi::Scale(description_.clientWidth, layoutDpi), dpi::Scale(description_.clientHeight, layoutDpi)};
    (void)dpi::AdjustWindowRectForDpi(r, style, 0, dpi);
    const int width = r.right - r.left, height = r.bottom - r.top;
    int x = 0, y = 0;
    switch (description_.position) {
    case tavirel::layout::FormPosition::DesktopCenter: {
        // The centre of the whole virtual screen can fall on the seam between two monitors, or
        // where there is none: the window opens in the centre of one monitor's work area.
        const auto placed = tavirel::placement::CentreIn(MonitorOfPointer().work, width, height);
        return RECT{placed.left, placed.top, placed.right, placed.bottom};
    }
    case tavirel::layout::FormPosition::ScreenCenter:
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        break;
    case tavirel::layout::FormPosition::Designed:
        x = dpi::Scale(description_.left, dpi);
        y = dpi::Scale(description_.top, dpi);
        break;
    }
    return RECT{x, y, x + width, y + height};
}

void TForm::RegisterWindowClass() {
    const std::u16string className = description_.className;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(GetModuleHandleW(nullptr), W(className), &wc)) return;
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = StaticWndProc;
    wc.cbWndExtra = sizeof(TForm*);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = W(className);
    if (!RegisterClassExW(&wc)) {
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS)
            throw Exception(u"Cannot register the window class " + className + u": " + ErrorText(error));
    }
}

void TForm::CreateControls() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const std::vector<RECT> places = Placement(client);
    int id = 100;  // clear of IDOK and IDCANCEL, which Enter and Escape may send
    for (std::size_t i = 0; i < description_.controls.size(); ++i) {
        const ControlDescription& d = description_.controls[i];
        std::unique_ptr<TControl> c = MakeControl(d.kind);
        c->name_ = d.name;
        c->form_ = this;
        c->design_ = d;
        const RECT& r = places[i];
        const std::u16string text(c->InitialText(d));
        c->hwnd_ = CreateWindowExW(c->ExStyle(), c->WindowClass(), W(text), c->Style(), r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)),
                                   GetModuleHandleW(nullptr), nullptr);
        if (!c->hwnd_) {
            const DWORD error = GetLastError();
            throw Exception(source_ + u", line " + Number(d.line) + u": cannot create \"" + d.name + u"\": " +
                            ErrorText(error));
        }
        SendMessageW(c->hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        c->Created(d);
        if (!d.onClick.empty()) {
            for (const auto& h : notifyHandlers_)
                if (h.name == d.onClick) static_cast<TButton*>(c.get())->OnClick = h.handler;
        }
        controls_.push_back(std::move(c));
    }
    for (const FieldBinding& f : fields_) f.assign(FindControl(f.name));
}

TControl* TForm::FindControl(std::u16string_view name) const noexcept {
    for (const auto& c : controls_)
        if (c->name_ == name) return c.get();
    return nullptr;
}

TControl* TForm::ControlOf(HWND hwnd) const noexcept {
    if (!hwnd) return nullptr;
    for (const auto& c : controls_)
        if (c->hwnd_ == hwnd || IsChild(c->hwnd_, hwnd)) return c.get();
    return nullptr;
}

RECT TForm::ScaledBounds(const tavirel::layout::Bounds& b) const noexcept {
    const int scale = LayoutDpi(dpi_);
    const int left = dpi::Scale(b.left, scale), top = dpi::Scale(b.top, scale);
    return RECT{left, top, left + dpi::Scale(b.width, scale), top + dpi::Scale(b.height, scale)};
}

int TForm::LayoutDpi(int dpi) const noexcept { return MulDiv(dpi, textScale_, 100); }

void TForm::ApplyTextScale(int scale) {
    textScale_ = scale;
    ApplyDpi(dpi_);
    // The client area grows with the text, from the window's top-left corner.
    RECT now{};
    GetWindowRect(hwnd_, &now);
    const RECT r = FrameAt(dpi_, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)));
    SetWindowPos(hwnd_, nullptr, now.left, now.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::RecreateFont() {
    LOGFONTW lf{};
    lf.lfHeight = dpi::Scale(description_.font.height, LayoutDpi(dpi_));
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::u16string& face = description_.font.name;
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    Font font(CreateFontIndirectW(&lf));
    if (!font.get()) return;  // keep the one there is
    for (const auto& c : controls_) SendMessageW(c->hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    font_ = std::move(font);  // the old one goes once no control uses it
    for (const auto& c : controls_) {
        c->FontChanged();
        c->placed_.reset();  // sizes that follow the font (a combo box's field) are fitted again
    }
}

void TForm::ApplyDpi(int dpi) {
    dpi_ = dpi;
    RecreateFont();
    Realign();
}

std::vector<RECT> TForm::Placement(const RECT& client) const {
    std::vector<RECT> places;
    places.reserve(description_.controls.size());
    int bottom = client.bottom;
    for (const ControlDescription& d : description_.controls) {
        RECT r = ScaledBounds(d.bounds);
        if (d.align == Align::Bottom) {
            const int h = r.bottom - r.top;
            r = RECT{0, bottom - h, client.right, bottom};
            bottom -= h;
        }
        places.push_back(r);
    }
    return places;
}

void TForm::Realign() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const std::vector<RECT> places = Placement(client);
    for (std::size_t i = 0; i < controls_.size() && i < places.size(); ++i) {
        TControl& c = *controls_[i];
        // Only the controls whose place changed: each move costs messages, and a combo box
        // fits its field again.
        if (c.placed_ && EqualRect(&*c.placed_, &places[i])) continue;
        c.Place(places[i]);
        c.placed_ = places[i];
    }
}

void TForm::ApplyStyle() {
    const StyleColors* s = TStyleManager::ActiveStyle();
    windowBrush_.reset(CreateSolidBrush(s ? s->window : SystemColour(description_.color)));
    editBrush_.reset(CreateSolidBrush(s ? s->edit : GetSysColor(COLOR_WINDOW)));
    // Where the system has no dark title bar the call fails, and the frame stays as it is. A
    // new frame is light, so dwmapi (not a known DLL) is bound only once a title bar turns dark.
    const BOOL dark = s && s->dark;
    if (dark || darkTitleBar_) {
        static const SystemFunction<decltype(&DwmSetWindowAttribute)> setAttribute(L"dwmapi.dll",
                                                                                  "DwmSetWindowAttribute");
        if (setAttribute && FAILED(setAttribute(hwnd_, kUseImmersiveDarkMode, &dark, sizeof(dark))))
            (void)setAttribute(hwnd_, kUseImmersiveDarkModeBefore20H1, &dark, sizeof(dark));
        darkTitleBar_ = dark;
    }
    for (const auto& c : controls_) {
        c->StyleChanged();
        c->placed_.reset();  // a theme may change a control's own sizes
    }
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TForm::StyleChangedForAll() {
    for (TForm* f : LiveForms())
        if (f->hwnd_) f->ApplyStyle();
}

LRESULT TForm::ControlColor(UINT msg, HDC dc, HWND control) {
    const StyleColors* s = TStyleManager::ActiveStyle();
    const TControl* c = ControlOf(control);
    const bool editLike = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ||
                          (c && c->ControlKind() == TControl::Kind::ComboBox);
    if (editLike) {
        if (!s) return DefWindowProcW(hwnd_, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
        SetTextColor(dc, s->editText);
        SetBkColor(dc, s->edit);
        return reinterpret_cast<LRESULT>(editBrush_.get());
    }
    SetTextColor(dc, s ? s->text : SystemColour(description_.font.color));
    SetBkColor(dc, s ? s->window : SystemColour(description_.color));
    return reinterpret_cast<LRESULT>(windowBrush_.get());
}

void TForm::Show(int showCommand) {
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
    if (!everShown_) {
        everShown_ = true;
        SetForegroundWindow(hwnd_);
    }
}

void TForm::Close() {
    if (hwnd_) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

bool TForm::CanClose() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::OnActivate(bool active) {
    if (!active) {
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return;
    }
    if (lastFocus_ && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_)) {
        ::SetFocus(lastFocus_);
        return;
    }
    // First activation: the first control in tab order, its text selected as after a Tab.
    for (const auto& c : controls_) {
        if (c->TabStop() && IsWindowVisible(c->hwnd_) && IsWindowEnabled(c->hwnd_)) {
            ::SetFocus(c->hwnd_);
            if (c->ControlKind() == TControl::Kind::Edit) static_cast<TEdit*>(c.get())->SelectAll();
            return;
        }
    }
}

void TForm::SelectNext(bool forward) {
    std::vector<TControl*> stops;
    for (const auto& c : controls_)
        if (c->TabStop() && IsWindowVisible(c->hwnd_) && IsWindowEnabled(c->hwnd_)) stops.push_back(c.get());
    if (stops.empty()) return;
    const HWND focus = GetFocus();
    const auto current = std::find_if(stops.begin(), stops.end(), [focus](TControl* c) {
        return focus && (c->hwnd_ == focus || IsChild(c->hwnd_, focus));
    });
    std::size_t next = 0;
    if (current == stops.end()) {
        next = forward ? 0 : stops.size() - 1;
    } else {
        const std::size_t i = static_cast<std::size_t>(current - stops.begin());
        next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
    }
    TControl* target = stops[next];
    ::SetFocus(target->hwnd_);
    if (target->ControlKind() == TControl::Kind::Edit) static_cast<TEdit*>(target)->SelectAll();
}

TForm* TForm::FromWindow(HWND hwnd) noexcept {
    while (hwnd) {
        // A window of a form's class: every such class has StaticWndProc.
        if (reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)) == &StaticWndProc)
            return reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, kFormSlot));
        if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;  // a top-level that is no form
        hwnd = GetParent(hwnd);
    }
    return nullptr;
}

bool TForm::DialogKey(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    if (msg.wParam == VK_TAB && !ctrl && !alt) {
        SelectNext(GetKeyState(VK_SHIFT) >= 0);
        return true;
    }
    // Enter presses a button only when the button has the focus: no button is the default.
    if (msg.wParam == VK_RETURN && !ctrl && !alt) {
        if (TControl* c = ControlOf(GetFocus()); c && c->ControlKind() == TControl::Kind::Button) {
            static_cast<TButton*>(c)->Click();
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK TForm::StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TForm* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, kFormSlot, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, kFormSlot));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = 0;
    try {
        result = self->WndProc(msg, wp, lp);
    } catch (...) {
        Application.HandleException(self);
        result = 0;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, kFormSlot, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != 0 && msg == TaskbarButtonCreatedMessage()) {
        for (const auto& c : controls_)
            if (c->ControlKind() == TControl::Kind::ProgressBar) static_cast<TProgressBar*>(c.get())->TaskbarButtonCreated();
        return 0;
    }
    switch (msg) {
    case WM_COMMAND:
        // Only notifications from our controls; Enter's IDOK (no control) does nothing.
        if (lp) {
            if (TControl* c = ControlOf(reinterpret_cast<HWND>(lp))) {
                c->Command(HIWORD(wp));
                return 0;
            }
        }
        break;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMHDR*>(lp);
        if (nm && nm->code == NM_CUSTOMDRAW) {
            if (TControl* c = ControlOf(nm->hwndFrom)) {
                LRESULT result = 0;
                if (c->CustomDraw(*reinterpret_cast<NMCUSTOMDRAW*>(lp), result)) return result;
            }
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        return ControlColor(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(hwnd_, &r);
        FillRect(reinterpret_cast<HDC>(wp), &r, windowBrush_.get());
        return 1;
    }
    case WM_PRINTCLIENT: {
        RECT r{};
        GetClientRect(hwnd_, &r);
        FillRect(reinterpret_cast<HDC>(wp), &r, windowBrush_.get());
        return 0;
    }
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) Realign();
        return 0;
    case WM_DPICHANGED: {
        ApplyDpi(LOWORD(wp));
        const auto* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        if (HIWORD(wp) == 0) OnActivate(LOWORD(wp) != WA_INACTIVE);  // nothing to focus while minimised
        return 0;
    case WM_SETFOCUS:
        OnActivate(true);
        return 0;
    case WM_SYSCOLORCHANGE:
        (void)TStyleManager::RefreshHighContrast();
        ApplyStyle();
        // The common controls take the new colours only when told.
        for (const auto& c : controls_) SendMessageW(c->hwnd_, WM_SYSCOLORCHANGE, 0, 0);
        break;
    case WM_SETTINGCHANGE:
        // A contrast theme turned on or off; "Make text bigger".
        if (TStyleManager::RefreshHighContrast()) ApplyStyle();
        if (const int scale = TextScale(); scale != textScale_) ApplyTextScale(scale);
        break;
    case WM_CLOSE:
        if (CanClose()) DestroyWindow(hwnd_);
        return 0;
    case WM_DESTROY:
        if (endsApplication_) PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace platform

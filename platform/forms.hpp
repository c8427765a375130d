#pragma once
// Forms and the base of their controls. A form is built from a stored layout (see
// platform/layout.hpp): the layout names the controls, their places at 96 DPI, their texts and
// the handlers of their events; the C++ class publishes the fields and handlers the layout binds
// to by name. Positions and the font follow the window's DPI, at creation and when it changes.
#include "platform/unique_handle.hpp"
#include "platform/layout.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <commctrl.h>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm;

// A window's text (a control's text, a form's caption).
[[nodiscard]] std::u16string WindowText(HWND window);
void ReplaceWindowText(HWND window, std::u16string_view text);

class TControl : public TObject {
public:
    using Kind = tavirel::layout::ControlKind;

    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    ~TControl() override;

    [[nodiscard]] const std::u16string& Name() const noexcept { return name_; }
    [[nodiscard]] HWND Handle() const noexcept { return hwnd_; }
    [[nodiscard]] TForm* Form() const noexcept { return form_; }
    [[nodiscard]] virtual Kind ControlKind() const noexcept = 0;
    // Whether Tab stops on it.
    [[nodiscard]] virtual bool TabStop() const noexcept { return true; }

    void SetFocus();
    [[nodiscard]] bool Focused() const noexcept;
    LRESULT Perform(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;

protected:
    TControl() = default;

    [[nodiscard]] std::u16string ControlText() const;
    void SetControlText(std::u16string_view text);

    // What the form asks of each kind of control.
    [[nodiscard]] virtual const wchar_t* WindowClass() const noexcept = 0;
    [[nodiscard]] virtual DWORD Style() const noexcept = 0;
    [[nodiscard]] virtual DWORD ExStyle() const noexcept { return 0; }
    // The window's text, given when it is created: the layout's text unless the control fills
    // itself in (Created).
    [[nodiscard]] virtual std::u16string_view InitialText(const tavirel::layout::ControlDescription& d) const noexcept {
        return d.text;
    }
    // After the window exists: other initial content, limits, subclassing.
    virtual void Created(const tavirel::layout::ControlDescription& d) { (void)d; }
    // Placed at `r` (client pixels of the form) with the form's font for its DPI.
    virtual void Place(const RECT& r);
    virtual void FontChanged() {}
    virtual void StyleChanged() {}
    // A WM_COMMAND notification from the control.
    virtual void Command(WORD code) { (void)code; }
    // NM_CUSTOMDRAW from the control; true when handled, with the result in `result`.
    virtual bool CustomDraw(NMCUSTOMDRAW& cd, LRESULT& result) {
        (void)cd;
        (void)result;
        return false;
    }

    // Window procedure of a subclassed control (see Subclass). Exceptions are caught around it.
    // The default passes the message on to the window's own procedure.
    virtual LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // Routes the messages of `hwnd` (the control's window or one of its parts) to SubclassProc.
    void Subclass(HWND hwnd);
    // The window procedure `hwnd` had before Subclass.
    LRESULT CallOriginal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const;

private:
    friend class TForm;
    friend class TComboBox;
    struct Subclassed {
        HWND hwnd;
        WNDPROC original;
    };
    static LRESULT CALLBACK SubclassThunk(HWND, UINT, WPARAM, LPARAM);
    [[nodiscard]] WNDPROC OriginalProc(HWND hwnd) const noexcept;
    void Unsubclass(HWND hwnd) noexcept;

    std::u16string name_;
    HWND hwnd_ = nullptr;
    TForm* form_ = nullptr;
    tavirel::layout::ControlDescription design_;
    std::optional<RECT> placed_;  // where Place last put it, until the font or the style changes
    std::vector<Subclassed> subclassed_;
};

class TForm : public TObject {
public:
    TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    ~TForm() override;

    [[nodiscard]] HWND Handle() const noexcept { return hwnd_; }
    [[nodiscard]] const std::u16string& Name() const noexcept { return description_.name; }
    [[nodiscard]] std::u16string Caption() const;
    void SetCaption(std::u16string_view caption);
    // The DPI positions and the font are scaled to now.
    [[nodiscard]] int Dpi() const noexcept { return dpi_; }
    [[nodiscard]] HFONT FontHandle() const noexcept { return font_.get(); }

    // Shows the window and gives the first control in tab order the focus.
    void Show(int showCommand = SW_SHOWNORMAL);
    // As the close box: asks OnCloseQuery, then destroys the window.
    void Close();

    // Asked before the window closes; CanClose false keeps it open.
    TCloseQueryEvent OnCloseQuery;

    // Controls in tab order, then the labels.
    [[nodiscard]] const std::vector<std::unique_ptr<TControl>>& Controls() const noexcept { return controls_; }
    [[nodiscard]] TControl* FindControl(std::u16string_view name) const noexcept;
    // Moves the focus to the next (or previous) control that Tab stops on.
    void SelectNext(bool forward);

    // The form a window belongs to (itself or a child at any depth), or nullptr.
    [[nodiscard]] static TForm* FromWindow(HWND hwnd) noexcept;
    // Keys the form handles before the focused control sees them (Tab, Enter on a button).
    [[nodiscard]] bool DialogKey(const MSG& msg);
    // After TStyleManager has changed the style.
    static void StyleChangedForAll();

protected:
    // Binds a layout control of this name to a field, by its kind.
    template <class T>
    void Publish(std::u16string_view name, T*& field) {
        fields_.push_back({std::u16string(name), T::kKind, [&field](TControl* c) { field = static_cast<T*>(c); }});
    }
    // Publishes a handler that the layout binds to events by name.
    template <class F>
    void Publish(std::u16string_view name, void (F::*method)(TObject*)) {
        F* self = static_cast<F*>(this);
        notifyHandlers_.push_back({std::u16string(name), [self, method](TObject* s) { (self->*method)(s); }});
    }
    template <class F>
    void Publish(std::u16string_view name, void (F::*method)(TObject*, bool&)) {
        F* self = static_cast<F*>(this);
        closeQueryHandlers_.push_back(
            {std::u16string(name), [self, method](TObject* s, bool& c) { (self->*method)(s, c); }});
    }

    // Builds the window from the stored layout resource (RCDATA) of that name.
    void CreateFromResource(const wchar_t* resourceName);
    // Builds the window from layout text; `source` names it in error messages.
    void CreateFromLayout(std::string_view utf8, std::u16string_view source);

    // The form's window procedure; exceptions are caught around it.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

private:
    struct FieldBinding {
        std::u16string name;
        TControl::Kind kind;
        std::function<void(TControl*)> assign;
    };
    template <class Handler>
    struct HandlerBinding {
        std::u16string name;
        Handler handler;
    };

    static LRESULT CALLBACK StaticWndProc(HWND, UINT, WPARAM, LPARAM);
    void RegisterWindowClass();
    void CreateControls();
    // The window's rectangle for the layout's client size and position at that DPI.
    [[nodiscard]] RECT FrameAt(int dpi, DWORD style) const noexcept;
    // Each control's place in a client area of that size, in the layout's order: its bounds at
    // the form's DPI, or stacked along the bottom at full width when aligned there.
    [[nodiscard]] std::vector<RECT> Placement(const RECT& client) const;
    void ApplyDpi(int dpi);
    // Places the controls for the client area as it is now.
    void Realign();
    void ApplyStyle();
    void RecreateFont();
    void OnActivate(bool active);
    bool CanClose();
    LRESULT ControlColor(UINT msg, HDC dc, HWND control);
    [[nodiscard]] TControl* ControlOf(HWND hwnd) const noexcept;
    [[nodiscard]] RECT ScaledBounds(const tavirel::layout::Bounds& b) const noexcept;
    // The layout's scale at this DPI: the DPI times the text-scale factor. The whole layout
    // grows with a larger text, so that it fits the controls' fixed places.
    [[nodiscard]] int LayoutDpi(int dpi) const noexcept;
    void ApplyTextScale(int scale);

    tavirel::layout::FormDescription description_;
    std::u16string source_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    int textScale_ = 100;  // percent
    Font font_;
    Brush windowBrush_;
    Brush editBrush_;
    Icon bigIcon_, smallIcon_;
    HWND lastFocus_ = nullptr;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::vector<FieldBinding> fields_;
    std::vector<HandlerBinding<TNotifyEvent>> notifyHandlers_;
    std::vector<HandlerBinding<TCloseQueryEvent>> closeQueryHandlers_;
    bool endsApplication_ = false;  // the main form: its end ends the message loop
    bool everShown_ = false;
    bool darkTitleBar_ = false;  // the dark title bar was asked for
    friend class TApplication;
};

}  // namespace platform

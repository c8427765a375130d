#pragma once
// Owners for the GDI and user handles the forms and controls create: each frees its handle once.
#include <utility>

#include <windows.h>

namespace platform {

// A GDI object (brush, pen, font, bitmap) from a Create* call; DeleteObject at the end.
template <class Handle>
class GdiObject {
public:
    GdiObject() noexcept = default;
    explicit GdiObject(Handle h) noexcept : h_(h) {}
    GdiObject(GdiObject&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    GdiObject& operator=(GdiObject&& other) noexcept {
        if (this != &other) reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { reset(); }

    [[nodiscard]] Handle get() const noexcept { return h_; }
    void reset(Handle h = nullptr) noexcept {
        if (h_) DeleteObject(h_);
        h_ = h;
    }

private:
    Handle h_ = nullptr;
};

using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;

// An icon from LoadImage (not shared); DestroyIcon at the end.
class Icon {
public:
    Icon() noexcept = default;
    explicit Icon(HICON h) noexcept : h_(h) {}
    Icon(Icon&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Icon& operator=(Icon&& other) noexcept {
        if (this != &other) {
            if (h_) DestroyIcon(h_);
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;
    ~Icon() {
        if (h_) DestroyIcon(h_);
    }
    [[nodiscard]] HICON get() const noexcept { return h_; }

private:
    HICON h_ = nullptr;
};

// A window's device context from GetDC / GetWindowDC; ReleaseDC at the end.
class WindowDc {
public:
    enum class Area { Client, Whole };
    explicit WindowDc(HWND hwnd, Area area = Area::Client) noexcept
        : hwnd_(hwnd), dc_(area == Area::Client ? GetDC(hwnd) : GetWindowDC(hwnd)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// An object selected into a DC for a scope; the one it replaced goes back at the end.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected() {
        if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace platform

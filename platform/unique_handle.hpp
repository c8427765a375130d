#pragma once
// One move-only owner for every kind of handle: the type names how the handle is freed and
// which value means none, so an owner frees its handle exactly once and nothing else.
#include <type_traits>
#include <utility>

#include <windows.h>

namespace platform {

// Close(handle) frees it; Invalid is the value that means none (0 for most handles, -1 for
// INVALID_HANDLE_VALUE), given as a number because a pointer constant cannot be.
template <typename T, auto Close, INT_PTR Invalid = 0>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] static T none() noexcept { return reinterpret_cast<T>(Invalid); }
    [[nodiscard]] T get() const noexcept { return h_; }
    [[nodiscard]] bool valid() const noexcept { return h_ != none(); }
    [[nodiscard]] explicit operator bool() const noexcept { return valid(); }
    [[nodiscard]] T release() noexcept { return std::exchange(h_, none()); }
    void reset(T h = none()) noexcept {
        if (const T old = std::exchange(h_, h); old != none()) Close(old);
    }
    // For a call that hands the handle back through a pointer: frees the one held first.
    [[nodiscard]] T* put() noexcept {
        reset();
        return &h_;
    }
    // COM interfaces: the owner is used like the pointer.
    T operator->() const noexcept
        requires std::is_class_v<std::remove_pointer_t<T>>
    {
        return h_;
    }

private:
    T h_ = none();
};

// A handle undone with the one it came from: a window's DC (ReleaseDC(window, dc)), an object
// selected into a DC (SelectObject(dc, previous) puts the previous one back).
template <typename Source, typename T, auto Undo>
class BoundHandle {
public:
    BoundHandle(Source source, T h) noexcept : source_(source), h_(h) {}
    BoundHandle(BoundHandle&& other) noexcept : source_(other.source_), h_(std::exchange(other.h_, T{})) {}
    BoundHandle& operator=(BoundHandle&&) = delete;
    BoundHandle(const BoundHandle&) = delete;
    BoundHandle& operator=(const BoundHandle&) = delete;
    ~BoundHandle() {
        if (h_) Undo(source_, h_);
    }

    [[nodiscard]] T get() const noexcept { return h_; }
    [[nodiscard]] explicit operator bool() const noexcept { return h_ != T{}; }

private:
    Source source_;
    T h_;
};

namespace handle_detail {
template <class Interface>
void Release(Interface* p) noexcept {
    p->Release();
}
}  // namespace handle_detail

// Kernel handles: most calls give NULL for none, CreateFile and its kin INVALID_HANDLE_VALUE.
using KernelHandle = UniqueHandle<HANDLE, &CloseHandle>;
using FileHandle = UniqueHandle<HANDLE, &CloseHandle, -1>;
using FindHandle = UniqueHandle<HANDLE, &FindClose, -1>;
using RegistryKey = UniqueHandle<HKEY, &RegCloseKey>;
// A GDI object (brush, pen, font, bitmap) from a Create* call.
template <class Gdi>
using GdiObject = UniqueHandle<Gdi, &DeleteObject>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;
// An icon from LoadImage (not shared).
using Icon = UniqueHandle<HICON, &DestroyIcon>;
// Process attributes in storage the caller keeps for as long as the list.
using AttributeList = UniqueHandle<LPPROC_THREAD_ATTRIBUTE_LIST, &DeleteProcThreadAttributeList>;
// Any COM interface; taking an owner of a pointer someone else keeps needs its AddRef first.
template <class Interface>
using ComPtr = UniqueHandle<Interface*, &handle_detail::Release<Interface>>;

using WindowDc = BoundHandle<HWND, HDC, &ReleaseDC>;
enum class DcArea { Client, Whole };
[[nodiscard]] inline WindowDc GetWindowDc(HWND window, DcArea area = DcArea::Client) noexcept {
    return WindowDc(window, area == DcArea::Client ? GetDC(window) : GetWindowDC(window));
}

using Selected = BoundHandle<HDC, HGDIOBJ, &SelectObject>;
// Selects an object into a DC for the owner's life.
[[nodiscard]] inline Selected Select(HDC dc, HGDIOBJ object) noexcept {
    const HGDIOBJ previous = SelectObject(dc, object);
    return Selected(dc, previous == HGDI_ERROR ? nullptr : previous);
}

}  // namespace platform

// The clipboard read on activation: an owner that renders its text only when asked (delayed
// rendering, WM_RENDERFORMAT) and then takes 20 s does not hold up the window, and the address
// comes into the box once rendered.
#include "tests/gui/download_flow_helpers.hpp"
#include "tests/gui/window_hook_helpers.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace tavirel::test;
using namespace std::chrono_literals;

namespace {

constexpr char16_t kSample[] = u"https://www.youtube.com/watch?v=aqz-KE-bpKQ";  // the box's text at start

// A window of another program on a thread of its own: it offers text on the clipboard without
// rendering it, and renders it on WM_RENDERFORMAT only once the test lets it.
class LateOwner {
public:
    explicit LateOwner(std::u16string text) : text_(std::move(text)) {
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(ready_, 30000);
    }
    LateOwner(const LateOwner&) = delete;
    LateOwner& operator=(const LateOwner&) = delete;
    ~LateOwner() {
        Release();
        if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
        for (HANDLE h : {ready_, asked_, release_, rendered_}) CloseHandle(h);
    }
    [[nodiscard]] HWND Handle() const noexcept { return hwnd_; }
    [[nodiscard]] bool Offered() const noexcept { return offered_; }
    [[nodiscard]] bool WaitAsked(std::chrono::milliseconds timeout) const {
        return WaitForSingleObject(asked_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    [[nodiscard]] bool Rendered() const { return WaitForSingleObject(rendered_, 0) == WAIT_OBJECT_0; }
    [[nodiscard]] LONG Renders() const noexcept { return renders_; }
    void Release() const { SetEvent(release_); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<LateOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == WM_RENDERFORMAT && wp == CF_UNICODETEXT) {
            InterlockedIncrement(&self->renders_);
            SetEvent(self->asked_);
            WaitForSingleObject(self->release_, 60000);
            // Inside WM_RENDERFORMAT the clipboard is set without opening it.
            const std::size_t bytes = (self->text_.size() + 1) * sizeof(char16_t);
            if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                auto* p = static_cast<char16_t*>(GlobalLock(block));
                std::copy(self->text_.begin(), self->text_.end(), p);
                p[self->text_.size()] = u'\0';
                GlobalUnlock(block);
                if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
            }
            SetEvent(self->rendered_);
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void Run() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavirelTestLateOwner";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Planilha", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, 300, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // Offered, not rendered: a null handle.
            if (OpenClipboard(hwnd_)) {
                offered_ = EmptyClipboard() && (SetClipboardData(CF_UNICODETEXT, nullptr), true);
                CloseClipboard();
            }
        }
        SetEvent(ready_);
        MSG msg;
        while (hwnd_ && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    std::u16string text_;
    std::thread thread_;
    HWND hwnd_ = nullptr;
    bool offered_ = false;
    volatile LONG renders_ = 0;
    HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE asked_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE rendered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

bool EmptyTheClipboard() {
    if (!WaitUntil([] { return OpenClipboard(nullptr) != 0; }, kFlowTimeout)) return false;
    const bool ok = EmptyClipboard() != 0;
    CloseClipboard();
    return ok;
}

class ClipboardReading : public DownloadFlowTest {
protected:
    // Nothing offered here is left for a later test (Wine shares the clipboard through X).
    void TearDown() override {
        EXPECT_TRUE(EmptyTheClipboard());
        DownloadFlowTest::TearDown();
    }
};

}  // namespace

TEST_F(ClipboardReading, AnOwnerThatRendersLateDoesNotHoldUpTheWindow) {
    ASSERT_TRUE(EmptyTheClipboard());
    ASSERT_NO_FATAL_FAILURE(Launch({u"exit 0"}));
    // The switches are seen through the hook: each one the program has handled, not only begun.
    WindowHook hook(ui_.main);
    ASSERT_TRUE(hook.Ready()) << "the hook could not be set";
    ASSERT_TRUE(hook.WaitInFront()) << "the program's window did not come to the front";
    LateOwner owner(u"https://youtu.be/atrasado");
    ASSERT_TRUE(owner.Offered()) << "the test's owner could not offer its text";
    ASSERT_TRUE(hook.SwitchAwayTo(owner.Handle())) << "the program did not see the switch to the owner";
    ASSERT_TRUE(hook.SwitchBack()) << "the program's window was not activated";
    ASSERT_TRUE(owner.WaitAsked(kFlowTimeout)) << "the program did not read the clipboard";

    // For the 20 s the owner takes, the window answers WM_NULL and handles what is posted to it.
    // (A thread that waits in a cross-thread SendMessage, as GetClipboardData does for the owner,
    // still answers sent messages such as WM_NULL; what is posted waits, input among it. So each
    // look posts a new selection to the log and waits until the log shows it.)
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::duration longest{};
    int looks = 0;
    while (Clock::now() - start < 20s) {
        const auto sent = Clock::now();
        DWORD_PTR reply = 0;
        ASSERT_NE(SendMessageTimeoutW(ui_.main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &reply), 0)
            << "the window did not answer WM_NULL while the clipboard's owner was rendering";
        const DWORD from = static_cast<DWORD>(looks % 5), to = from + 2;  // within "MemoLog"
        ASSERT_TRUE(PostMessageW(ui_.log, EM_SETSEL, from, to));
        ASSERT_TRUE(WaitUntil(
            [&] {
                DWORD a = 0, b = 0;
                SendMessageW(ui_.log, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
                return a == from && b == to;
            },
            10s))
            << "the window did not handle a posted message while the clipboard's owner was rendering";
        longest = std::max(longest, Clock::now() - sent);
        ++looks;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(owner.Rendered()) << "the owner rendered before it was let";
    EXPECT_EQ(Text(ui_.address), kSample);
    std::printf("[ figure ] longest WM_NULL and posted message reply while the owner rendered: %lld ms (%d looks)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()), looks);

    // Once rendered, the address comes into the box, read once.
    owner.Release();
    EXPECT_TRUE(WaitUntil([&] { return Text(ui_.address) == u"https://youtu.be/atrasado"; }, kFlowTimeout))
        << Show(Text(ui_.address));
    EXPECT_EQ(owner.Renders(), 1);
}

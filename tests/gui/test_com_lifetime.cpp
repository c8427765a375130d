// COM on the program's UI thread: started once at start-up, ended once after the message loop,
// whatever the program does in between (the save dialog twice, the taskbar, a page opened),
// seen through a hook DLL loaded before the program starts (tests/gui/hook/com_hook.cpp).
#include "tests/gui/download_flow_helpers.hpp"
#include "tests/gui/hook/com_hook.hpp"
#include "tests/support/page_recorder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tavirel::test;

namespace {

// The shared memory the hook writes into, made before the program starts.
class ComWatch {
public:
    ComWatch() {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ComRecord), kComHookName);
        if (mapping_) record_ = static_cast<ComRecord*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(ComRecord)));
    }
    ComWatch(const ComWatch&) = delete;
    ComWatch& operator=(const ComWatch&) = delete;
    ~ComWatch() {
        if (record_) UnmapViewOfFile(record_);
        if (mapping_) CloseHandle(mapping_);
    }
    [[nodiscard]] bool Valid() const noexcept { return record_ != nullptr; }
    [[nodiscard]] LONG Ready() const noexcept { return record_->ready; }
    [[nodiscard]] LONG Count() const noexcept { return record_->count; }
    [[nodiscard]] std::vector<ComEvent> Events() const {
        const LONG n = record_->count < ComRecord::kMaxEvents ? record_->count : ComRecord::kMaxEvents;
        return {record_->events, record_->events + n};
    }

private:
    HANDLE mapping_ = nullptr;
    ComRecord* record_ = nullptr;
};

std::string Describe(const std::vector<ComEvent>& events) {
    std::ostringstream out;
    for (const ComEvent& e : events) {
        out << (e.call == ComCall::Initialize ? "CoInitializeEx" : "CoUninitialize") << " thread " << e.thread;
        if (e.call == ComCall::Initialize) out << " flags 0x" << std::hex << e.flags << " -> 0x" << e.result << std::dec;
        out << " with " << e.windows << " window(s) shown\n";
    }
    return out.str();
}

class ComLifetime : public DownloadFlowTest {
protected:
    static void SetUpTestSuite() {
        DownloadFlowTest::SetUpTestSuite();
        pages_ = RecordOpenedPages(L"tavirel_com");
        ASSERT_FALSE(pages_.empty());
    }
    static inline std::wstring pages_;
};

}  // namespace

TEST_F(ComLifetime, OnePairForTheProgramsLifeEndedAfterTheMessageLoop) {
    const std::wstring& pages = pages_;
    DeleteFileW(pages.c_str());
    ComWatch watch;
    ASSERT_TRUE(watch.Valid());
    ASSERT_NO_FATAL_FAILURE(Launch({u"save vídeo", u"exit 0"}, BinFolder() + L"com_hook.dll"));
    ASSERT_EQ(watch.Ready(), 1) << "the hook did not start in the program";
    const DWORD uiThread = GetWindowThreadProcessId(ui_.main, nullptr);

    // Two downloads, each with its save dialog and the taskbar following the bar.
    for (const wchar_t* name : {L"C:\\TMP\\com um", L"C:\\TMP\\com dois"}) {
        ASSERT_NO_FATAL_FAILURE(StartDownload(u"http://127.0.0.1:8000/sample.mp4", 0));
        ASSERT_NO_FATAL_FAILURE(WaitForDialog());
        ASSERT_NO_FATAL_FAILURE(SaveAs(name));
        ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Download Finalizado!"));
    }
    // A page opened: Deno's, offered for a YouTube address when it is missing.
    ASSERT_TRUE(DeleteFileW((folder_->Path() + L"deno.exe").c_str()));
    ASSERT_NO_FATAL_FAILURE(StartDownload(u"https://www.youtube.com/watch?v=aqz-KE-bpKQ", 0));
    const auto box = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(box);
    ASSERT_TRUE(PressButton(*box, IDYES));
    ASSERT_TRUE(WaitForMessageBoxClosed(*box, kFlowTimeout));
    ASSERT_TRUE(WaitUntil([&] { return !ReadLines(pages).empty(); }, kFlowTimeout)) << "no page was opened";
    EXPECT_EQ(watch.Count(), 1) << "COM was started or ended while the program ran:\n" << Describe(watch.Events());

    PostClose(ui_.main);
    ASSERT_TRUE(app_.WaitForExit(kFlowTimeout)) << "the program did not end when closed";
    const std::vector<ComEvent> events = watch.Events();
    ASSERT_EQ(events.size(), 2u) << Describe(events);
    EXPECT_EQ(events[0].call, ComCall::Initialize);
    EXPECT_EQ(events[0].flags, static_cast<DWORD>(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    EXPECT_EQ(events[0].result, S_OK);
    EXPECT_EQ(events[0].windows, 0) << "started after the window was shown";
    EXPECT_EQ(events[1].call, ComCall::Uninitialize);
    EXPECT_EQ(events[1].windows, 0) << "ended while the window was still there";
    for (const ComEvent& e : events) EXPECT_EQ(e.thread, uiThread) << Describe(events);
}

// A download while it runs, on the real Tavirel.exe: the progress bar follows the tool's output,
// the button cancels the run and the whole process tree, and closing the window asks first.
#include "tests/gui/download_flow_helpers.hpp"
#include "tests/gui/window_hook_helpers.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

using namespace tavirel::test;

namespace {

constexpr char16_t kSample[] = u"https://www.youtube.com/watch?v=aqz-KE-bpKQ";
constexpr char16_t kQuestion[] = u"Há um download em andamento. Deseja cancelá-lo e sair?";

std::u16string U16(const std::wstring& s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }

class DownloadRun : public DownloadFlowTest {
protected:
    // Starts a download into the test's folder and waits until the tool has written `ids` process ids and the
    // button reads "Cancelar".
    void StartRun(const std::vector<std::u16string>& script, std::size_t ids) {
        ASSERT_NO_FATAL_FAILURE(Launch(script));
        ASSERT_NO_FATAL_FAILURE(StartDownload(kSample, 0));
        ASSERT_NO_FATAL_FAILURE(WaitForDialog());
        ASSERT_NO_FATAL_FAILURE(SaveAs(root_ + L"em andamento"));
        ASSERT_TRUE(tree_.WatchIdsFrom(ids_, ids)) << "the tool did not record its process ids";
        ASSERT_TRUE(WaitUntil([&] { return Text(ui_.button) == u"Cancelar"; }, kFlowTimeout))
            << Show(Text(ui_.button));
    }

    ProcessWatch tree_;
};

}  // namespace

TEST_F(DownloadRun, ProgressBarTakesTheFirstPercentageOfEachChunk) {
    AckEvent first(L"tavirel_flow_first_chunk"), second(L"tavirel_flow_second_chunk");
    ASSERT_TRUE(first.Valid() && second.Valid());
    ASSERT_NO_FATAL_FAILURE(
        StartRun({u"pid " + U16(ids_),
                  u"out [download]  42.0% of 10.00MiB at 1.00MiB/s ETA 00:06\\r[download]  43.5% of 10.00MiB\\r",
                  u"ack " + first.Name(), u"out [download]  57.3% of 10.00MiB at 1.00MiB/s ETA 00:04\\r",
                  u"ack " + second.Name(), u"save novo", u"exit 0"},
                 1));
    // The tool waits after each write, so the bar can be read between them.
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 42; }, kFlowTimeout))
        << ProgressPosition(ui_.bar);
    first.Set();
    // The bar and the log are two controls, given the chunk one after the other: wait for both.
    EXPECT_TRUE(WaitUntil(
        [&] { return ProgressPosition(ui_.bar) == 57 && Text(ui_.log).find(u"57.3%") != std::u16string::npos; },
        kFlowTimeout))
        << ProgressPosition(ui_.bar) << ", log " << Show(Text(ui_.log));
    second.Set();
    int barWhileShown = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Download Finalizado!", &barWhileShown));
    EXPECT_EQ(barWhileShown, 100);
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
}

// An MP4 of two streams, paced by the test: the tool waits after each step until the bar has
// shown it. Busy before the first number, one bar across both streams that only goes up, busy
// during the merge, 100 with the message and 0 after it.
TEST_F(DownloadRun, OneBarAcrossBothStreamsBusyWhileThereIsNoNumber) {
    struct Step {
        std::u16string output;
        std::u16string_view shown;  // in the log once the window has taken the step's output
        bool busy;
        int position;
    };
    const Step steps[] = {
        {u"", u"", true, 0},  // the tool has started and written nothing
        {u"[generic] Extracting URL: https://www.youtube.com/watch?v=aqz-KE-bpKQ\\n"
         u"[info] aqz-KE-bpKQ: Downloading 1 format(s): 137+140\\n",
         u"137+140", true, 0},
        {u"[download] Destination: download.f137.mp4\\n\\r[download]   N/A% of ~ Unknown at Unknown B/s", u"N/A%", true,
         0},
        {u"\\r[download]  40.0% of ~ 10.00MiB at 1.00MiB/s ETA 00:06 (frag 4/10)", u"40.0%", false, 20},
        {u"\\r[download]  38.1% of ~ 10.50MiB at 1.00MiB/s ETA 00:06 (frag 4/10)", u"38.1%", false, 20},
        {u"\\r[download] 100% of 10.50MiB in 00:00:10 at 1.00MiB/s\\n", u"10.50MiB in", false, 50},
        {u"[download] Destination: download.f140.m4a\\n\\r[download]   2.0% of 1.00MiB", u"2.0%", false, 51},
        {u"\\r[download] 100% of 1.00MiB in 00:00:01 at 1.00MiB/s\\n", u"1.00MiB in", false, 99},
        {u"[Merger] Merging formats into \\\"download.mp4\\\"\\n", u"[Merger]", true, 99},
    };
    std::vector<std::unique_ptr<AckEvent>> acks;
    std::vector<std::u16string> script{u"pid " + U16(ids_)};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        acks.push_back(std::make_unique<AckEvent>(L"tavirel_flow_bar_" + std::to_wstring(i)));
        ASSERT_TRUE(acks.back()->Valid());
        if (!steps[i].output.empty()) script.push_back(u"out " + steps[i].output);
        script.push_back(u"ack " + acks.back()->Name());
    }
    script.insert(script.end(), {u"save novo", u"exit 0"});
    ASSERT_NO_FATAL_FAILURE(StartRun(script, 1));

    struct Seen {
        bool busy;
        int position;
    };
    std::vector<Seen> seen;
    const auto look = [&] {
        const Seen now{ProgressBusy(ui_.bar), ProgressPosition(ui_.bar)};
        if (seen.empty() || seen.back().busy != now.busy || seen.back().position != now.position) seen.push_back(now);
        return now;
    };
    // Each step is read once the log shows its output: the bar is given its state before the log.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        EXPECT_TRUE(WaitUntil(
            [&] {
                const Seen now = look();
                return Text(ui_.log).find(step.shown) != std::u16string::npos && now.busy == step.busy &&
                       (now.busy || now.position == step.position);
            },
            kFlowTimeout))
            << "step " << i << ": busy " << ProgressBusy(ui_.bar) << ", at " << ProgressPosition(ui_.bar)
            << "; log: " << Show(Text(ui_.log));
        acks[i]->Set();
    }
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].position, seen[i - 1].position) << "sample " << i;

    int barWhileShown = -1;
    bool busyWhileShown = true;
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Download Finalizado!", &barWhileShown, &busyWhileShown));
    EXPECT_EQ(barWhileShown, 100);
    EXPECT_FALSE(busyWhileShown);
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
    EXPECT_FALSE(ProgressBusy(ui_.bar));
}

TEST_F(DownloadRun, ButtonCancelsTheRunAndEndsTheWholeTree) {
    ASSERT_NO_FATAL_FAILURE(StartRun(
        {u"pid " + U16(ids_), u"spawn " + U16(ids_), u"beside download.mp4.part parte",
         u"out [download]  10.0% of 10.00MiB\\r", u"hang"},
        2));
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 10; }, kFlowTimeout));
    ASSERT_TRUE(tree_.AnyRunning());
    PostClick(ui_.button);
    int barWhileShown = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Download cancelado.", &barWhileShown));
    EXPECT_NE(barWhileShown, 100);
    EXPECT_TRUE(tree_.AllEnded()) << "the tool or its child still runs";
    EXPECT_TRUE(WaitUntil([&] { return Text(ui_.button) == u"Download"; }, kFlowTimeout)) << Show(Text(ui_.button));
    EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(ui_.bar) == 0; }, kFlowTimeout));
    // The folder is remembered after a cancelled run too.
    EXPECT_TRUE(WaitForStoredFolder().has_value());
    EXPECT_TRUE(app_.Running());
    // Nothing of the run is left beside the chosen name.
    EXPECT_TRUE(NoWorkFolderLeftIn(root_));
    EXPECT_FALSE(FileExists(root_ + L"em andamento.mp4"));
}

TEST_F(DownloadRun, ClosingDuringARunAndAnsweringNoKeepsItGoing) {
    AckEvent finish(L"tavirel_flow_finish");
    ASSERT_TRUE(finish.Valid());
    ASSERT_NO_FATAL_FAILURE(StartRun({u"pid " + U16(ids_), u"out [download]  10.0% of 10.00MiB\\r",
                                      u"ack " + finish.Name(), u"out [download]  60.0% of 10.00MiB\\r\\n",
                                      u"save novo", u"exit 0"},
                                     1));
    PostClose(ui_.main);
    const auto question = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(question) << "no question on close";
    EXPECT_EQ(question->text, kQuestion);
    EXPECT_EQ(question->ButtonIds(), (std::vector<int>{IDYES, IDNO}));
    ASSERT_TRUE(PressButton(*question, IDNO));
    ASSERT_TRUE(WaitForMessageBoxClosed(*question, kFlowTimeout));

    // Still running: the window, the tool and the button's caption.
    ASSERT_TRUE(Settle(ui_.main));
    EXPECT_TRUE(app_.Running());
    EXPECT_TRUE(IsWindowVisible(ui_.main));
    EXPECT_TRUE(tree_.AnyRunning());
    EXPECT_EQ(Text(ui_.button), u"Cancelar");

    finish.Set();
    int barWhileShown = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectMessage(u"Download Finalizado!", &barWhileShown));
    EXPECT_EQ(barWhileShown, 100);
    EXPECT_TRUE(tree_.AllEnded());
    EXPECT_TRUE(WaitUntil([&] { return Text(ui_.button) == u"Download"; }, kFlowTimeout));
    EXPECT_TRUE(app_.Running());
    EXPECT_EQ(ReadBytes(root_ + L"em andamento.mp4"), "novo");
}

TEST_F(DownloadRun, ClosingDuringARunAndAnsweringYesCancelsAndExits) {
    ASSERT_NO_FATAL_FAILURE(
        StartRun({u"beside download.mp4.part parte", u"pid " + U16(ids_), u"spawn " + U16(ids_), u"hang"}, 2));
    PostClose(ui_.main);
    const auto question = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(question) << "no question on close";
    EXPECT_EQ(question->text, kQuestion);
    ASSERT_TRUE(PressButton(*question, IDYES));

    ASSERT_TRUE(app_.WaitForExit(kFlowTimeout)) << "the program did not exit";
    EXPECT_EQ(app_.ExitCode(), 0u);
    EXPECT_TRUE(tree_.AllEnded()) << "the tool or its child outlived the program";
    // The run was cancelled on the way out: it is remembered like any other, and left nothing.
    EXPECT_TRUE(StoredFolder().has_value());
    EXPECT_TRUE(NoWorkFolderLeftIn(root_));
    EXPECT_FALSE(FileExists(root_ + L"em andamento.mp4"));
}

TEST_F(DownloadRun, ClosingWithYesExitsEvenWhenTheFolderCannotBeStored) {
    ScopedSettingsWriteDenied denied;
    ASSERT_TRUE(denied.Ok()) << "the settings key could not be made read-only";
    ASSERT_NO_FATAL_FAILURE(StartRun({u"pid " + U16(ids_), u"hang"}, 1));
    PostClose(ui_.main);
    const auto question = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(question) << "no question on close";
    EXPECT_EQ(question->text, kQuestion);
    ASSERT_TRUE(PressButton(*question, IDYES));
    ASSERT_TRUE(WaitForMessageBoxClosed(*question, kFlowTimeout));

    // The program leaves, as the user asked, whether or not it stops to report the failed write.
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (!app_.Running()) return true;
            if (const auto box = FindMessageBox(app_.Id())) (void)PressButton(*box, IDOK);
            return false;
        },
        kFlowTimeout))
        << "the program stayed open after Yes";
    EXPECT_TRUE(tree_.AllEnded());
}

TEST_F(DownloadRun, ClosingAgainWhileTheQuestionShowsAsksOnlyOnce) {
    ASSERT_NO_FATAL_FAILURE(StartRun({u"pid " + U16(ids_), u"hang"}, 1));
    WindowHook hook(ui_.main);
    ASSERT_TRUE(hook.Ready()) << "the hook could not be set";
    PostClose(ui_.main);
    const auto question = WaitForMessageBox(app_.Id(), kProgramTitle, kFlowTimeout);
    ASSERT_TRUE(question) << "no question on close";
    // A second close (Alt+F4 again) reaches the window while the question is up. A sent
    // message can be answered before it; the mark posted after it is taken only once it has
    // been handled.
    PostClose(ui_.main);
    ASSERT_TRUE(hook.Settled());
    ASSERT_TRUE(PressButton(*question, IDYES));
    ASSERT_TRUE(app_.WaitForExit(kFlowTimeout)) << "a second question kept the program open";
    EXPECT_TRUE(tree_.AllEnded());
}

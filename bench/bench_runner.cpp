// Benchmarks of the tool runner under the load yt-dlp puts on it: progress updates of about
// 80 bytes ended by CR, an LF after every 50, each update written on its own.
//   bench_runner throughput MB REPS   the runner into a real log against a plain reader
//   bench_runner logcost SMALL LARGE REPS   time per MB for a small and a large run
//   bench_runner responsiveness MB    WM_NULL reply times from a second thread during a run
// Prints one "name value" line per figure; bench/run turns them into ratios.
#include <windows.h>

#include <commctrl.h>

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "ui/edit_log_sink.hpp"
#include "workflow/command_line.hpp"
#include "workflow/tool_runner.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using platform::U16;
using platform::W;

namespace {

constexpr int kUpdatesPerWrite = 1;

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

std::u16string Folder() {
    return platform::ApplicationFolder();
}

std::u16string FloodCommand(double megabytes) {
    const auto bytes = static_cast<unsigned long long>(megabytes * 1024 * 1024);
    return tavirel::QuoteProgramName(Folder() + u"tool_double.exe") + u" --steps flood " +
           U16(std::to_wstring(bytes)) + u" " + U16(std::to_wstring(kUpdatesPerWrite));
}

// The main window's log and bar, in a window of their own.
struct Window {
    HWND frame = nullptr, log = nullptr, bar = nullptr;
    Window() {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavirelBench";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                nullptr, nullptr, wc.hInstance, nullptr);
        log = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 8, 8,
                              600, 380, frame, nullptr, wc.hInstance, nullptr);
        bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 420, 640, 20, frame, nullptr,
                              wc.hInstance, nullptr);
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    }
    ~Window() { DestroyWindow(frame); }
    void Clear() {
        SetWindowTextW(log, L"");
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
};

double ThroughTavirel(Window& window, double megabytes) {
    window.Clear();
    tavirel::EditLogSink sink(window.log, window.bar);
    tavirel::ToolRunner runner;
    const double start = Now();
    const auto result = runner.Run(FloodCommand(megabytes), Folder(), sink);
    const double elapsed = Now() - start;
    if (result.end != tavirel::RunEnd::Exited) std::fprintf(stderr, "run did not finish\n");
    return elapsed;
}

// The same tool read by the simplest loop there is, discarding what it reads.
double PlainReader(double megabytes) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    const std::u16string exe = Folder() + u"tool_double.exe";
    std::u16string line = FloodCommand(megabytes);
    const double start = Now();
    if (!CreateProcessW(W(exe), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "could not start the tool\n");
        return 0;
    }
    CloseHandle(writeEnd);
    std::vector<char> buffer(4096);
    DWORD n = 0;
    while (ReadFile(readEnd, buffer.data(), 4096, &n, nullptr)) {
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double elapsed = Now() - start;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);
    return elapsed;
}

// The machine's other load drifts over minutes: each ratio is taken between two runs made one
// right after the other, and the figure is the median of those ratios.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> Ratios(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size() && i < under.size(); ++i) ratios.push_back(over[i] / under[i]);
    return ratios;
}

int Throughput(double megabytes, int reps) {
    Window window;
    std::vector<double> plain, tavirel;
    for (int i = 0; i < reps; ++i) {  // alternated, so drift hits both alike
        plain.push_back(PlainReader(megabytes));
        tavirel.push_back(ThroughTavirel(window, megabytes));
        std::printf("run %d plain %.3f tavirel %.3f\n", i, plain.back(), tavirel.back());
    }
    std::printf("throughput_mb %.0f\nplain_s %.3f\ntavirel_s %.3f\nthroughput_ratio %.3f\nlog_chars %d\n", megabytes,
                Median(plain), Median(tavirel), Median(Ratios(tavirel, plain)), GetWindowTextLengthW(window.log));
    return 0;
}

int LogCost(double small, double large, int reps) {
    Window window;
    std::vector<double> perSmall, perLarge;
    for (int i = 0; i < reps; ++i) {
        perSmall.push_back(ThroughTavirel(window, small) / small);
        perLarge.push_back(ThroughTavirel(window, large) / large);
        std::printf("run %d small %.4f s/MB large %.4f s/MB\n", i, perSmall.back(), perLarge.back());
    }
    std::printf("small_mb %.0f\nlarge_mb %.0f\nsmall_s_per_mb %.4f\nlarge_s_per_mb %.4f\nlogcost_ratio %.3f\n", small,
                large, Median(perSmall), Median(perLarge), Median(Ratios(perLarge, perSmall)));
    return 0;
}

int Responsiveness(double megabytes) {
    Window window;
    std::atomic<bool> done{false};
    struct Probe {
        double start, ms;
    };
    std::vector<Probe> probes;
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread prober([&] {
        while (!done) {
            const double t0 = Now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window.frame, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
            probes.push_back({t0, (Now() - t0) * 1000.0});
            Sleep(10);
        }
        SetEvent(stopped);
    });
    const double runStart = Now();
    ThroughTavirel(window, megabytes);
    const double runEnd = Now();
    done = true;
    // Keep answering until the prober has stopped: its last message may be on its way.
    while (MsgWaitForMultipleObjects(1, &stopped, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    prober.join();
    CloseHandle(stopped);
    std::vector<double> replies;  // only the probes sent while the run was going on
    for (const Probe& p : probes)
        if (p.start >= runStart && p.start < runEnd) replies.push_back(p.ms);
    std::sort(replies.begin(), replies.end());
    const auto at = [&](double q) {
        return replies.empty() ? 0.0 : replies[std::min(replies.size() - 1, static_cast<std::size_t>(q * replies.size()))];
    };
    std::printf("probes %zu\np50_ms %.2f\np99_ms %.2f\nmax_ms %.2f\n", replies.size(), at(0.5), at(0.99),
                replies.empty() ? 0.0 : replies.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto number = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    if (mode == "throughput") return Throughput(number(2, 100), static_cast<int>(number(3, 3)));
    if (mode == "logcost") return LogCost(number(2, 1), number(3, 20), static_cast<int>(number(4, 3)));
    if (mode == "responsiveness") return Responsiveness(number(2, 100));
    std::fprintf(stderr, "usage: bench_runner throughput|logcost|responsiveness ...\n");
    return 2;
}

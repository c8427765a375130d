// The bar's state from yt-dlp's real output (Debian's yt-dlp against the local media server,
// as its pipe gives it), write by write and cut at awkward places, and from the single lines
// that matter.
#include "workflow/bar_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavirel::BarState;
using tavirel::BarStateReader;

namespace {

const std::u16string_view kDashTwoStreams[] = {
    u"[generic] Extracting URL: http://127.0.0.1:8000/rate/40000/dash/manifest.mpd\n",
    u"[generic] manifest: Downloading webpage\n",
    u"WARNING: [generic] Falling back on generic information extractor\n",
    u"[generic] manifest: Extracting information\n",
    u"[info] manifest: Downloading 1 format(s): 0+1\n",
    u"[dashsegments] Total fragments: 4\n",
    u"[download] Destination: download.f0.mp4\n",
    u"\r[download]  25.0% of ~   3.25KiB at  113.90KiB/s ETA 00:00 (frag 0/4)",
    u"\r[download]  25.0% of ~   3.25KiB at  103.11KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]   9.6% of ~  18.88KiB at  134.27KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  20.2% of ~  18.88KiB at  381.99KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  41.4% of ~  18.88KiB at   65.05KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  50.0% of ~  18.88KiB at   41.43KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  50.0% of ~  18.88KiB at   41.23KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  47.3% of ~  22.08KiB at  214.59KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  56.3% of ~  22.08KiB at  598.10KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  74.4% of ~  22.08KiB at   67.06KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  75.0% of ~  22.08KiB at   67.87KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  75.0% of ~  22.08KiB at   67.42KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  74.3% of ~  23.62KiB at  216.57KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  82.8% of ~  23.62KiB at  604.13KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  99.7% of ~  23.62KiB at   66.63KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download] 100.0% of ~  23.62KiB at   66.72KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download] 100.0% of ~  23.62KiB at   66.28KiB/s ETA 00:00 (frag 4/4)",
    u"\r[download] 100% of   23.62KiB in 00:00:00 at 54.83KiB/s              \n",
    u"[dashsegments] Total fragments: 4\n",
    u"[download] Destination: download.f1.m4a\n",
    u"\r[download]  25.0% of ~   2.99KiB at  221.60KiB/s ETA 00:00 (frag 0/4)",
    u"\r[download]  25.0% of ~   2.99KiB at  173.19KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]   7.1% of ~  24.60KiB at  237.68KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  15.2% of ~  24.60KiB at  651.26KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  31.5% of ~  24.60KiB at   65.64KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  50.0% of ~  24.60KiB at   55.79KiB/s ETA 00:00 (frag 1/4)",
    u"\r[download]  50.0% of ~  24.60KiB at   55.53KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  40.8% of ~  32.57KiB at  126.35KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  47.0% of ~  32.57KiB at  359.79KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  59.3% of ~  32.57KiB at   66.20KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  75.0% of ~  32.57KiB at   39.55KiB/s ETA 00:00 (frag 2/4)",
    u"\r[download]  75.0% of ~  32.57KiB at   39.43KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  67.9% of ~  37.43KiB at  164.09KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  73.3% of ~  37.43KiB at  456.61KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download]  84.0% of ~  37.43KiB at   64.82KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download] 100.0% of ~  37.43KiB at   42.12KiB/s ETA 00:00 (frag 3/4)",
    u"\r[download] 100.0% of ~  37.43KiB at   42.03KiB/s ETA 00:00 (frag 4/4)",
    u"\r[download] 100% of   37.43KiB in 00:00:00 at 44.96KiB/s              \n",
    u"[Merger] Merging formats into \"download.mp4\"\n",
    u"Deleting original file download.f1.m4a (pass -k to keep)\n",
    u"Deleting original file download.f0.mp4 (pass -k to keep)\n",
};

const std::u16string_view kOneBestStream[] = {
    u"[generic] Extracting URL: http://127.0.0.1:8000/rate/20000/sample.mp4\n",
    u"[generic] sample: Downloading webpage\n",
    u"[info] sample: Downloading 1 format(s): mp4\n",
    u"[download] Destination: download.mp4\n",
    u"\r[download]   1.6% of   61.14KiB at  Unknown B/s ETA Unknown",
    u"\r[download]   4.9% of   61.14KiB at   30.48KiB/s ETA 00:01  ",
    u"\r[download]  11.4% of   61.14KiB at   23.40KiB/s ETA 00:02",
    u"\r[download]  24.5% of   61.14KiB at   21.42KiB/s ETA 00:02",
    u"\r[download]  50.7% of   61.14KiB at   20.62KiB/s ETA 00:01",
    u"\r[download]  83.3% of   61.14KiB at   19.48KiB/s ETA 00:00",
    u"\r[download] 100.0% of   61.14KiB at   19.63KiB/s ETA 00:00",
    u"\r[download] 100% of   61.14KiB in 00:00:03 at 19.60KiB/s  \n",
};

const std::u16string_view kMp3WithExtraction[] = {
    u"[generic] Extracting URL: http://127.0.0.1:8000/rate/20000/sample.mp4\n",
    u"[generic] sample: Downloading webpage\n",
    u"[info] sample: Downloading 1 format(s): mp4\n",
    u"[download] Destination: download.mp4\n",
    u"\r[download]   1.6% of   61.14KiB at  Unknown B/s ETA Unknown",
    u"\r[download]   4.9% of   61.14KiB at   29.85KiB/s ETA 00:01  ",
    u"\r[download]  11.4% of   61.14KiB at   23.26KiB/s ETA 00:02",
    u"\r[download]  24.5% of   61.14KiB at   21.36KiB/s ETA 00:02",
    u"\r[download]  50.7% of   61.14KiB at   20.59KiB/s ETA 00:01",
    u"\r[download]  83.3% of   61.14KiB at   19.49KiB/s ETA 00:00",
    u"\r[download] 100.0% of   61.14KiB at   19.62KiB/s ETA 00:00",
    u"\r[download] 100% of   61.14KiB in 00:00:03 at 19.60KiB/s  \n",
    u"[ExtractAudio] Destination: download.mp3\n",
    u"Deleting original file download.mp4 (pass -k to keep)\n",
};

constexpr BarState kBusy{true, 0};
constexpr BarState At(int position) { return {false, position}; }
constexpr BarState BusyAt(int position) { return {true, position}; }

std::string Show(const std::vector<BarState>& states) {
    std::string out;
    for (const BarState& s : states) out += (s.busy ? "busy " : "") + std::to_string(s.position) + ", ";
    return out;
}

// The states after each chunk, each change once (the first, before any chunk, included).
std::vector<BarState> StatesOf(const std::vector<std::u16string>& chunks) {
    BarStateReader reader;
    std::vector<BarState> states{reader.State()};
    for (const auto& chunk : chunks) {
        reader.Feed(chunk);
        if (!(reader.State() == states.back())) states.push_back(reader.State());
    }
    return states;
}

template <std::size_t N>
std::u16string Joined(const std::u16string_view (&writes)[N]) {
    std::u16string all;
    for (auto w : writes) all += w;
    return all;
}

template <std::size_t N>
std::vector<std::u16string> AsWritten(const std::u16string_view (&writes)[N]) {
    return {std::begin(writes), std::end(writes)};
}

// The same output with every chunk ending just after a CR instead of starting with it.
std::vector<std::u16string> CutAfterEachCarriageReturn(const std::u16string& all) {
    std::vector<std::u16string> chunks;
    std::size_t from = 0;
    for (std::size_t cr = all.find(u'\r'); cr != std::u16string::npos; cr = all.find(u'\r', from)) {
        chunks.push_back(all.substr(from, cr + 1 - from));
        from = cr + 1;
    }
    chunks.push_back(all.substr(from));
    return chunks;
}

// Every progress update cut between the first two digits of its number ("[download]  4" and
// "1.4% of ..."), and the line before each Destination cut in the middle of its name.
std::vector<std::u16string> CutInsideEachNumber(const std::u16string& all) {
    std::vector<std::u16string> chunks;
    std::size_t from = 0;
    for (std::size_t sign = all.find(u'%'); sign != std::u16string::npos; sign = all.find(u'%', sign + 1)) {
        std::size_t start = sign;
        while (start > 0 && (all[start - 1] == u'.' || (all[start - 1] >= u'0' && all[start - 1] <= u'9'))) --start;
        if (sign - start < 2 || start <= from) continue;
        chunks.push_back(all.substr(from, start + 1 - from));
        from = start + 1;
    }
    chunks.push_back(all.substr(from));
    return chunks;
}

const std::vector<BarState> kDashStates = {
    kBusy, At(12), At(20), At(25), At(28), At(37), At(41), At(49), At(50),         // video, of ~ estimated size
    At(62), At(65), At(75), At(79), At(87), At(92), At(99), BusyAt(99)};             // audio, then [Merger]
const std::vector<BarState> kBestStates = {kBusy, At(1), At(4), At(11), At(24), At(50), At(83), At(99)};
const std::vector<BarState> kMp3States = {kBusy,   At(1),  At(4),  At(11),    At(24),
                                          At(50), At(83), At(99), BusyAt(99)};  // [ExtractAudio]

}  // namespace

TEST(BarState, RealOutputAsWrittenAndWithEachCarriageReturnAtAChunksEnd) {
    struct Case {
        const char* name;
        std::vector<std::u16string> writes;
        std::u16string all;
        const std::vector<BarState>& states;
        BarState oneChunk;  // all of it in one read: its first percentage, then what the rest says
    };
    const Case cases[] = {
        {"MP4, video and audio apart", AsWritten(kDashTwoStreams), Joined(kDashTwoStreams), kDashStates, BusyAt(12)},
        {"MP4, one best stream", AsWritten(kOneBestStream), Joined(kOneBestStream), kBestStates, At(1)},
        {"MP3, extracted", AsWritten(kMp3WithExtraction), Joined(kMp3WithExtraction), kMp3States, BusyAt(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(StatesOf(c.writes)), Show(c.states)) << c.name;
        EXPECT_EQ(Show(StatesOf(CutAfterEachCarriageReturn(c.all))), Show(c.states)) << c.name << ", CR at the end";
        EXPECT_EQ(Show(StatesOf({c.all})), Show({kBusy, c.oneChunk})) << c.name << ", one chunk";
    }
}

// A read can end anywhere: a number cut in two gives a smaller one, which is ignored; a line
// cut anywhere is read whole. The bar never goes back and ends where the whole output leads.
TEST(BarState, RealOutputCutAnywhereNeverGoesBack) {
    const std::u16string outputs[] = {Joined(kDashTwoStreams), Joined(kOneBestStream), Joined(kMp3WithExtraction)};
    for (const auto& all : outputs) {
        const std::vector<std::u16string> writes = CutAfterEachCarriageReturn(all);
        const BarState end = StatesOf(writes).back();
        std::size_t offset = 0;
        for (std::size_t w = 0; w < writes.size(); offset += writes[w].size(), ++w) {
            for (std::size_t cut = 1; cut < writes[w].size(); ++cut) {
                std::vector<std::u16string> chunks(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(w));
                chunks.push_back(writes[w].substr(0, cut));
                chunks.push_back(writes[w].substr(cut));
                chunks.insert(chunks.end(), writes.begin() + static_cast<std::ptrdiff_t>(w) + 1, writes.end());
                const auto states = StatesOf(chunks);
                for (std::size_t i = 1; i < states.size(); ++i)
                    ASSERT_GE(states[i].position, states[i - 1].position) << "cut at " << offset + cut << ": " << Show(states);
                ASSERT_EQ(Show({states.back()}), Show({end})) << "cut at " << offset + cut;
            }
        }
    }
    // Every number cut after its first digit: each is read as its rest (1.6 as .6, 11.4 as 1.4,
    // 24.5 as 4.5, 50.7 as 0.7), which is smaller: the bar lags behind, it never jumps ahead.
    const auto cut = StatesOf(CutInsideEachNumber(Joined(kOneBestStream)));
    EXPECT_EQ(Show(cut), Show({kBusy, At(1), At(4)}));
}

TEST(BarState, SingleLines) {
    struct Case {
        const char* name;
        std::vector<std::u16string> chunks;
        std::vector<BarState> states;
    };
    const Case cases[] = {
        {"nothing yet", {u"[generic] Extracting URL: http://127.0.0.1/x\n", u"[generic] x: Downloading webpage\n"},
         {kBusy}},
        {"no list of formats: one stream",
         {u"[download] Destination: a.mp4\n", u"\r[download]  42.0% of 10.00MiB", u"\r[download]  57.3% of 10.00MiB"},
         {kBusy, At(42), At(57)}},
        {"two percentages in one chunk: the first",
         {u"\r[download]  42.0% of 10.00MiB\r[download]  43.5% of 10.00MiB\r", u"[download]  57.3% of 10.00MiB\r"},
         {kBusy, At(42), At(57)}},
        {"one chunk ends a stream and starts the next",
         {u"[info] x: Downloading 1 format(s): 137+140\n", u"[download] Destination: v.mp4\n\r[download]  80.0%",
          u"\r[download] 100% of 5MiB in 00:01\n[download] Destination: a.m4a\n\r[download]   3.0% of 1MiB",
          u"\r[download]   4.0% of 1MiB", u"\r[download]   2.0% of 1MiB", u"\r[download]  60.0% of 1MiB"},
         {kBusy, At(40), At(50), At(52), At(80)}},
        {"~ estimated size and fragments",
         {u"\r[download]  12.5% of ~ 10.00MiB at 1.00MiB/s ETA 00:09 (frag 3/120)",
          u"\r[download]  12.5% of ~ 10.00MiB at 1.00MiB/s ETA 00:09 (frag 4/120)",
          u"\r[download]  11.9% of ~ 10.50MiB at 1.00MiB/s ETA 00:09 (frag 4/120)",
          u"\r[download]  13.0% of ~ 10.50MiB at 1.00MiB/s ETA 00:08 (frag 5/120)"},
         {kBusy, At(12), At(13)}},
        {"N/A% and Unknown: no number, nothing changes",
         {u"\r[download]    N/A% of ~ Unknown at  Unknown B/s ETA Unknown",
          u"\r[download]    1.00MiB at  Unknown B/s (00:00:01)", u"\r[download]  30.0% of 3MiB",
          u"\r[download]    N/A% of 3MiB at  Unknown B/s ETA Unknown"},
         {kBusy, At(30)}},
        {"a percent sign in a file name moves nothing",
         {u"[download] Destination: C:\\100% certo\\v.mp4\n", u"[Merger] Merging formats into \"C:\\50% x\\v.mp4\"\n",
          u"ERROR: unable to open 7% file\n"},
         {kBusy}},
        {"100 is never shown", {u"\r[download] 100% of 5MiB in 00:01\n"}, {kBusy, At(99)}},
        {"[Merger]", {u"\r[download]  70.0%\n", u"[Merger] Merging formats into \"download.mp4\"\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"[ExtractAudio]", {u"\r[download]  70.0%\n", u"[ExtractAudio] Destination: download.mp3\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"[Fixup...]", {u"\r[download]  70.0%\n", u"[FixupM4a] Correcting container of \"download.m4a\"\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"[Metadata]", {u"\r[download]  70.0%\n", u"[Metadata] Adding metadata to \"download.mp4\"\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"[EmbedThumbnail]", {u"\r[download]  70.0%\n", u"[EmbedThumbnail] ffmpeg: Adding thumbnail to \"x.mp3\"\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"a post-processor's name cut by a read",
         {u"\r[download]  70.0%\n[Mer", u"ger] Merging formats into \"download.mp4\"", u"\n"},
         {kBusy, At(70), BusyAt(70)}},
        {"a number after post-processing ends the busy state",
         {u"\r[download]  70.0%\n", u"[Merger] Merging\n", u"\r[download]  80.0%"}, {kBusy, At(70), BusyAt(70), At(80)}},
        {"the list cut by a read; three streams",
         {u"[info] x: Downloading 2 format(s): 137+1", u"40, 22\n[download] Destination: v.mp4\n",
          u"\r[download]  90.0%\n[download] Destination: a.m4a\n", u"\r[download]  90.0%\n",
          u"[download] Destination: b.mp4\n\r[download]  90.0%"},
         {kBusy, At(30), At(63), At(96)}},
        {"a list after the first stream is not believed",
         {u"[download] Destination: v.mp4\n", u"[info] y: Downloading 1 format(s): 1+2+3+4\n",
          u"\r[download]  50.0%"},
         {kBusy, At(50)}},
        {"more streams than listed: the last share, never back",
         {u"[info] x: Downloading 1 format(s): mp4\n[download] Destination: v.mp4\n\r[download]  60.0%\n",
          u"[download] Destination: v.en.vtt\n\r[download]  10.0%"},
         {kBusy, At(60)}},
        {"a Destination line longer than what is kept",
         {u"[info] x: Downloading 1 format(s): 0+1\n[download] Destination: " + std::u16string(5000, u'd') +
              u"\n\r[download]  50.0%\n",
          u"[download] Destination: " + std::u16string(5000, u'e') + u"\n\r[download]  50.0%"},
         {kBusy, At(25), At(75)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(StatesOf(c.chunks)), Show(c.states)) << c.name;
}

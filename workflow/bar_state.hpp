#pragma once
// What the progress bar shows for one run of yt-dlp, read from the run's output as it comes.
//
// - Busy (the system's marquee) from the start until the first percentage, and again during
//   the steps that print none: the merge, the conversion and the other post-processors
//   ([Merger], [ExtractAudio], [Fixup...], [Metadata], [EmbedThumbnail]).
// - One bar across the streams. "[info] <id>: Downloading 1 format(s): 137+140" names them
//   (one when there is no such line); each "[download] Destination:" begins the next. Stream k
//   of n (from 0) at p percent shows k*100/n + p/n.
// - Never back within one download: a percentage below the last one of its stream is ignored.
//   Lines without a number ("N/A%", "Unknown") and fragment counts change nothing.
// - At most 99: 100 is for the file in its place, which only the download flow knows.
//
// A chunk's percentage is ExtrairPorcentagem's (the chunk's first "%"); it counts when that
// sign stands on a "[download]" progress line, not on a line that merely names a file.
// Text work only: the runner hands each chunk over as read and shows the state.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavirel {

struct BarState {
    bool busy = true;
    int position = 0;  // 0..99; kept while busy, for when a number comes again
    friend bool operator==(const BarState&, const BarState&) = default;
};

class BarStateReader {
public:
    // One chunk of the output, decoded, in order; chunks may cut lines and numbers anywhere.
    void Feed(std::u16string_view chunk);
    [[nodiscard]] BarState State() const noexcept { return state_; }

private:
    void Take(std::u16string_view part);  // part of the current line, without CR or LF
    void EndLine();
    void Percent(int percent);

    BarState state_;
    std::u16string line_;        // the current line's start (all of it for the list of formats)
    bool lineCut_ = false;       // the current line is longer than what is kept
    int streams_ = 1;
    int stream_ = 0;             // the stream the percentages are for (0 before any Destination)
    bool destinationSeen_ = false;
    int streamPercent_ = -1;     // the last percentage taken for this stream
};

}  // namespace tavirel

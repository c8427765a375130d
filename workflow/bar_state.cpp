#include "workflow/bar_state.hpp"

#include "workflow/progress.hpp"

#include <algorithm>

namespace tavirel {
namespace {

// Lines are told apart by their start; only the list of formats is kept further, up to the
// second length (the rest of a longer line is not kept).
constexpr std::size_t kKeptStart = 32;
constexpr std::size_t kKeptLine = 1024;
constexpr std::u16string_view kInfo = u"[info] ";
// More streams than this is no download of one video: the count is not believed.
constexpr int kMostStreams = 64;

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "[download]", blanks, then a number: a progress update, not a line that names a file.
bool IsProgressLine(std::u16string_view line) {
    constexpr std::u16string_view kTag = u"[download]";
    if (!StartsWith(line, kTag)) return false;
    const std::size_t at = line.find_first_not_of(u' ', kTag.size());
    return at > kTag.size() && at != std::u16string_view::npos && IsDigit(line[at]);
}

// The steps after the download that print no percentage.
bool IsPostProcessing(std::u16string_view line) {
    for (std::u16string_view tag : {u"[Merger]", u"[ExtractAudio]", u"[Fixup", u"[Metadata]", u"[EmbedThumbnail]"})
        if (StartsWith(line, tag)) return true;
    return false;
}

// "[info] <id>: Downloading 1 format(s): 137+140": the format IDs, "+" between the streams of
// one format (", " between formats); 0 when the line is not that one.
int StreamsNamed(std::u16string_view line) {
    constexpr std::u16string_view kList = u" format(s): ";
    if (!StartsWith(line, kInfo)) return 0;
    const std::size_t at = line.rfind(kList);
    if (at == std::u16string_view::npos || line.find(u": Downloading ") == std::u16string_view::npos) return 0;
    int count = 0;
    bool inId = false;
    for (char16_t c : line.substr(at + kList.size())) {
        const bool separator = c == u'+' || c == u',' || c == u' ';
        if (!separator && !inId) ++count;
        inId = !separator;
    }
    return count;
}

}  // namespace

void BarStateReader::Feed(std::u16string_view chunk) {
    // The chunk's percentage, placed at its sign: the line it stands on says what it is for.
    const int percent = ExtrairPorcentagem(chunk);
    const std::size_t sign = percent >= 0 && percent <= 100 ? chunk.find(u'%') : std::u16string_view::npos;
    std::size_t from = 0;
    while (from < chunk.size()) {
        const std::size_t end = std::min(chunk.find_first_of(u"\r\n", from), chunk.size());
        if (sign >= from && sign < end) {
            Take(chunk.substr(from, sign - from));
            if (IsProgressLine(line_)) Percent(percent);
            Take(chunk.substr(sign, end - sign));
        } else {
            Take(chunk.substr(from, end - from));
        }
        if (end == chunk.size()) break;
        EndLine();
        from = end + 1;
    }
}

void BarStateReader::Take(std::u16string_view part) {
    const std::size_t start = line_.size() < kKeptStart ? std::min(part.size(), kKeptStart - line_.size()) : 0;
    line_.append(part.substr(0, start));
    part.remove_prefix(start);
    if (part.empty()) return;
    const std::size_t room = StartsWith(line_, kInfo) ? kKeptLine - line_.size() : 0;
    if (part.size() > room) lineCut_ = true;
    line_.append(part.substr(0, room));
}

void BarStateReader::EndLine() {
    // Known by their start, however long (a deep path); the list of formats only whole.
    if (StartsWith(line_, u"[download] Destination: ")) {
        if (destinationSeen_) ++stream_;
        destinationSeen_ = true;
        streamPercent_ = -1;
    } else if (IsPostProcessing(line_)) {
        state_.busy = true;
    } else if (!destinationSeen_ && !lineCut_) {
        // Only the list before the first stream: a later one would remap what is shown.
        if (const int n = StreamsNamed(line_); n > 0 && n <= kMostStreams) streams_ = n;
    }
    line_.clear();
    lineCut_ = false;
}

void BarStateReader::Percent(int percent) {
    if (percent < streamPercent_) return;  // a number cut by a read, or a stream going back
    streamPercent_ = percent;
    const int k = std::min(stream_, streams_ - 1);
    const int position = std::min(99, (k * 100 + percent) / streams_);
    state_.position = std::max(state_.position, position);
    state_.busy = false;
}

}  // namespace tavirel

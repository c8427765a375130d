#pragma once
// Why a run of yt-dlp failed, read from its ERROR and WARNING lines: one table of causes, each
// with the texts yt-dlp writes for it, the sentence the user is told and the one remedy that
// helps, if any. Matching ignores ASCII case, and apostrophes (yt-dlp writes U+2019 in some
// texts, which reaches us through the ANSI code page as itself, as '?', as mojibake or not at
// all), so that "isn’t", "isn?t" and "isnt" read alike.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel {

enum class Cause {
    BotWall,             // YouTube asks to confirm the user is not a bot
    SignInNeeded,        // age check, private or members-only video
    CookiesUnreadable,
    RateLimited,
    Country,
    Unavailable,
    NotBegun,            // a live event or premiere still to come
    NoConnection,
    NotFound,
    DiskFull,
    ProtectedFolder,     // the folder refuses writes: controlled folder access, typically
    FfmpegMissing,
    UnsupportedAddress,
    Unknown,             // anything else
};

enum class Remedy {
    None,
    FirefoxCookies,  // the same download again with the cookies of Firefox
    FfmpegPage,      // the FFmpeg builds page, as before a download
    UpdateYtDlp,
};

struct CauseRow {
    Cause cause;
    bool errorLinesOnly;                   // a WARNING line with these texts does not count
    std::vector<std::u16string_view> texts;  // any of them, anywhere in the line
    Remedy remedy;
    std::u16string_view sentence;          // what the user is told after "O download falhou (código N)."
};

// In order: the first row whose texts a line holds names the cause. The last row, Unknown, has no texts.
[[nodiscard]] const std::vector<CauseRow>& CauseTable();
[[nodiscard]] const CauseRow& RowFor(Cause cause);

// The ERROR and WARNING lines of a run's output, kept as the output comes, chunk by chunk. A
// line counts when it, or a part of it after a carriage return (a console overwrite), starts
// with "ERROR:" or "WARNING:"; it is kept from there to its line feed, carriage returns and all
// (yt-dlp writes "ERROR: \r[download] Got error: ..."). Memory stays bounded: a line is kept
// up to kMaxLine characters, and only the last kMaxKept characters of lines.
class ProblemLines {
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxKept = 64 * 1024;

    void Write(std::u16string_view text);
    // The lines kept, each ending in '\n' (the last one also when its line feed has not come).
    [[nodiscard]] std::u16string Text() const;

private:
    enum class State { Undecided, Keep, Skip };
    void EndLine();

    std::u16string kept_;
    std::u16string line_;  // while Undecided, the part since the line's or the last CR's start
    State state_ = State::Undecided;
};

// The cause named by these lines (as ProblemLines keeps them, one per '\n'), whatever their order.
[[nodiscard]] Cause Diagnose(std::u16string_view problemLines);

}  // namespace tavirel

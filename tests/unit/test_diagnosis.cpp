#include "workflow/diagnosis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavirel;

namespace {

std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        if (c == u'\r') out += "\\r";
        else if (c == u'\n') out += "\\n";
        else out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

Cause DiagnoseOutput(std::u16string_view output) {
    ProblemLines lines;
    lines.Write(output);
    return Diagnose(lines.Text());
}

struct OutputCase {
    std::u16string_view output;  // as yt-dlp writes it, its ERROR/WARNING lines among the rest
    Cause cause;
};

// yt-dlp's own texts (2026.08 for YouTube; the Debian yt-dlp of the end-to-end tests for the
// generic ones), with their prefixes, their U+2019 and what the ANSI code page makes of it.
const OutputCase kCases[] = {
    // bot wall
    {u"[youtube] Extracting URL: https://www.youtube.com/watch?v=dQw4w9WgXcQ\n"
     u"[youtube] dQw4w9WgXcQ: Downloading webpage\n"
     u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or "
     u"--cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp"
     u"  for how to manually pass cookies. Also see  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies"
     u"  for tips on effectively exporting YouTube cookies\r\n",
     Cause::BotWall},
    {u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you?re not a bot. Use --cookies-from-browser\r\n", Cause::BotWall},
    {u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm youre not a bot.\n", Cause::BotWall},
    {u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u00e2\u20ac\u2122re NOT A BOT.\n", Cause::BotWall},
    {u"WARNING: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. This helps protect our community.\n"
     u"ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available formats\n",
     Cause::BotWall},
    // age, private, members
    {u"ERROR: [youtube] Xyz_0123456: Sign in to confirm your age. This video may be inappropriate for some users. "
     u"Use --cookies-from-browser or --cookies for the authentication.\r\n",
     Cause::SignInNeeded},
    {u"ERROR: [youtube] Xyz_0123456: Private video. Sign in if you've been granted access to this video. "
     u"Use --cookies-from-browser or --cookies for the authentication.\r\n",
     Cause::SignInNeeded},
    {u"ERROR: [youtube] Xyz_0123456: Join this channel to get access to members-only content like this video, and "
     u"other exclusive perks.\r\n",
     Cause::SignInNeeded},
    // cookies unreadable
    {u"[Cookies] Extracting cookies from firefox\r\n"
     u"ERROR: could not find firefox cookies database in C:\\Users\\Ana\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\r\n",
     Cause::CookiesUnreadable},
    {u"ERROR: Failed to decrypt with DPAPI. See  https://github.com/yt-dlp/yt-dlp/issues/10927  for more info\r\n",
     Cause::CookiesUnreadable},
    {u"ERROR: Could not copy Chrome cookie database. See  https://github.com/yt-dlp/yt-dlp/issues/7271  for more info\r\n",
     Cause::CookiesUnreadable},
    // rate limited: the page it links to is named after "content isn't available"
    {u"ERROR: [youtube] dQw4w9WgXcQ: The current session has been rate-limited by YouTube for up to an hour. It is "
     u"recommended to use `-t sleep` to add a delay between video requests to avoid exceeding the rate limit. For "
     u"more information, refer to  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#this-content-isnt-available-try-again-later\r\n",
     Cause::RateLimited},
    {u"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many Requests (caused by "
     u"<HTTPError 429: Too Many Requests>)\r\n",
     Cause::RateLimited},
    {u"WARNING: [youtube] Too Many Requests. Retrying (1/3)...\r\n", Cause::RateLimited},
    // country
    {u"ERROR: [youtube] Xyz_0123456: The uploader has not made this video available in your country. This video is "
     u"available in Japan.\r\nYou might want to use a VPN or a proxy server (with --proxy) to workaround.\r\n",
     Cause::Country},
    {u"ERROR: [youtube] Xyz_0123456: Video unavailable. The uploader has not made this video available in your country\r\n",
     Cause::Country},
    {u"ERROR: [vimeo] 123: This video is not available from your location due to geo restriction\r\n", Cause::Country},
    // unavailable
    {u"ERROR: [youtube] Xyz_0123456: Video unavailable. This video has been removed by the uploader\r\n",
     Cause::Unavailable},
    {u"ERROR: [youtube] Xyz_0123456: Video unavailable. This video is no longer available because the YouTube account "
     u"associated with this video has been terminated.\r\n",
     Cause::Unavailable},
    {u"ERROR: [youtube] Xyz_0123456: Video unavailable. This content isn\u2019t available.\r\n", Cause::Unavailable},
    {u"ERROR: [youtube] Xyz_0123456: This content isn't available.\r\n", Cause::Unavailable},
    {u"ERROR: [youtube] Xyz_0123456: This content isnt available.\r\n", Cause::Unavailable},
    {u"ERROR: [dailymotion] x8abc: This video is unavailable.\r\n", Cause::Unavailable},
    // not begun
    {u"ERROR: [youtube] Xyz_0123456: This live event will begin in 3 hours.\r\n", Cause::NotBegun},
    {u"ERROR: [youtube] Xyz_0123456: Premieres in 2 days\r\n", Cause::NotBegun},
    // no connection: the cause is in the warnings, the last line names the player response
    {u"[youtube] Extracting URL: https://www.youtube.com/watch?v=dQw4w9WgXcQ\r\n"
     u"[youtube] dQw4w9WgXcQ: Downloading webpage\r\n"
     u"WARNING: [youtube] Unable to download webpage: Failed to resolve 'www.youtube.com' ([Errno 11001] "
     u"getaddrinfo failed) (caused by TransportError(\"Failed to resolve 'www.youtube.com' ([Errno 11001] getaddrinfo "
     u"failed)\"))\r\n"
     u"[youtube] dQw4w9WgXcQ: Downloading tv client config\r\n"
     u"WARNING: [youtube] Unable to download API page: [Errno 11001] getaddrinfo failed\r\n"
     u"ERROR: [youtube] dQw4w9WgXcQ: Failed to extract any player response; please report this issue on  "
     u"https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you are on "
     u"the latest version using  yt-dlp -U\r\n",
     Cause::NoConnection},
    {u"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or service not known> "
     u"(caused by URLError(gaierror(-2, 'Name or service not known')))\n",
     Cause::NoConnection},
    {u"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name "
     u"resolution>\n",
     Cause::NoConnection},
    {u"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> (caused by "
     u"URLError(ConnectionRefusedError(111, 'Connection refused')))\n",
     Cause::NoConnection},
    {u"ERROR: [generic] x: Unable to download webpage: [WinError 10061] No connection could be made because the "
     u"target machine actively refused it\r\n",
     Cause::NoConnection},
    {u"ERROR: [generic] x: Unable to download webpage: [WinError 10060] A connection attempt failed because the "
     u"connected party did not properly respond after a period of time\r\n",
     Cause::NoConnection},
    {u"[download]  12.5% of   10.00MiB at  1.00MiB/s ETA 00:09\r"
     u"ERROR: \r[download] Got error: HTTPSConnectionPool(host='rr1---sn.googlevideo.com', port=443): Read timed out.\r\n",
     Cause::NoConnection},
    {u"ERROR: [generic] x: Unable to download webpage: <urlopen error [Errno 101] Network is unreachable>\n",
     Cause::NoConnection},
    {u"ERROR: [generic] x: Unable to download webpage: <urlopen error [Errno 113] No route to host>\n",
     Cause::NoConnection},
    // not found
    {u"[generic] Extracting URL: http://127.0.0.1:8000/missing.mp4\n[generic] missing: Downloading webpage\n"
     u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by <HTTPError 404: "
     u"'File not found'>); please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out "
     u"the appropriate issue template. Confirm you are on the latest version using  yt-dlp -U\n",
     Cause::NotFound},
    {u"ERROR: \r[download] Got error: HTTP Error 404: Not Found\r\n", Cause::NotFound},
    // disk full
    {u"[download]  97.0% of  500.00MiB\r\nERROR: unable to write data: [Errno 28] No space left on device\r\n",
     Cause::DiskFull},
    {u"ERROR: Postprocessing: Conversion failed! [Errno 28]\r\n", Cause::DiskFull},
    // protected folder
    {u"ERROR: unable to open for writing: [Errno 13] Permission denied: "
     u"'C:\\Users\\Ana\\Videos\\.tavirel-1a2b3c4d\\download.f137.mp4.part'\r\n",
     Cause::ProtectedFolder},
    {u"ERROR: Postprocessing: [Errno 13]\r\n", Cause::ProtectedFolder},
    // FFmpeg missing
    {u"WARNING: You have requested merging of multiple formats but ffmpeg is not installed. The formats won't be merged\r\n"
     u"[download] Destination: C:\\Users\\Ana\\Videos\\.tavirel-1a2b3c4d\\download.f137.mp4\r\n",
     Cause::FfmpegMissing},
    {u"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using --ffmpeg-location\r\n",
     Cause::FfmpegMissing},
    {u"WARNING: ffmpeg not found. The downloaded format may not be the best available. Installing ffmpeg is strongly "
     u"recommended: https://github.com/yt-dlp/yt-dlp#dependencies\r\n"
     u"ERROR: [youtube] x: Requested format is not available\r\n",
     Cause::FfmpegMissing},
    // unsupported address
    {u"[generic] Extracting URL: http://127.0.0.1:8000/nada.html\n[generic] nada: Downloading webpage\n"
     u"WARNING: [generic] Falling back on generic information extractor\n"
     u"ERROR: Unsupported URL: http://127.0.0.1:8000/nada.html\n",
     Cause::UnsupportedAddress},
    {u"ERROR: [generic] 'nada' is not a valid URL. Set --default-search \"ytsearch\" (or run  yt-dlp \"ytsearch:nada\" ) "
     u"to search YouTube\r\n",
     Cause::UnsupportedAddress},
    // anything else
    {u"ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available "
     u"formats\r\n",
     Cause::Unknown},
    {u"ERROR: unable to download video data: HTTP Error 403: Forbidden\r\n", Cause::Unknown},
    {u"WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing.\r\n"
     u"ERROR: [youtube] dQw4w9WgXcQ: Signature extraction failed: Some formats may be missing\r\n",
     Cause::Unknown},
    {u"WARNING: You are using an outdated version of yt-dlp; your version is older than 90 days\r\n"
     u"ERROR: [youtube] dQw4w9WgXcQ: Failed to extract any player response\r\n",
     Cause::Unknown},
    // texts outside ERROR and WARNING lines do not count
    {u"[download] Destination: C:\\TMP\\.tavirel-1a2b3c4d\\HTTP Error 404 - not a bot - Video unavailable.mp4\r\n"
     u"[youtube] x: Private video timed out\r\n[info] Permission denied, No space left on device\r\n"
     u"ERROR: [youtube] x: Requested format is not available\r\n",
     Cause::Unknown},
    {u"[info] A title ERROR: HTTP Error 404\r\n  ERROR: HTTP Error 404\r\nERROR x HTTP Error 404\r\n", Cause::Unknown},
    // nor do protected-folder texts in a warning, nor a longer number
    {u"WARNING: Writing cache to 'C:\\Users\\Ana\\.cache\\yt-dlp\\youtube-nsig\\a.json' failed: [Errno 13] Permission "
     u"denied\r\nERROR: [youtube] x: Requested format is not available\r\n",
     Cause::Unknown},
    {u"ERROR: something [Errno 130] and [Errno 280] and HTTP Error 4040\r\n", Cause::Unknown},
    {u"", Cause::Unknown},
};

}  // namespace

TEST(Diagnosis, YtDlpsLinesNameTheirCause) {
    for (const OutputCase& c : kCases) {
        EXPECT_EQ(DiagnoseOutput(c.output), c.cause) << Narrow(c.output);
    }
}

TEST(Diagnosis, EveryTextOfTheTableIsShownByARealLine) {
    // Each row has its cases, and each of its texts occurs in a real line that gives its cause.
    for (const CauseRow& row : CauseTable()) {
        bool rowShown = false;
        for (const OutputCase& c : kCases) rowShown = rowShown || c.cause == row.cause;
        EXPECT_TRUE(rowShown) << "no case for cause " << static_cast<int>(row.cause);
        for (std::u16string_view text : row.texts) {
            bool shown = false;
            for (const OutputCase& c : kCases)
                shown = shown || (c.cause == row.cause && c.output.find(text) != std::u16string_view::npos);
            EXPECT_TRUE(shown) << "no line shows " << Narrow(text);
        }
    }
}

TEST(Diagnosis, TheRemediesAreTheOnesThatHelp) {
    EXPECT_EQ(RowFor(Cause::BotWall).remedy, Remedy::FirefoxCookies);
    EXPECT_EQ(RowFor(Cause::SignInNeeded).remedy, Remedy::FirefoxCookies);
    EXPECT_EQ(RowFor(Cause::FfmpegMissing).remedy, Remedy::FfmpegPage);
    EXPECT_EQ(RowFor(Cause::UnsupportedAddress).remedy, Remedy::UpdateYtDlp);
    EXPECT_EQ(RowFor(Cause::Unknown).remedy, Remedy::UpdateYtDlp);
    for (Cause none : {Cause::CookiesUnreadable, Cause::RateLimited, Cause::Country, Cause::Unavailable,
                       Cause::NotBegun, Cause::NoConnection, Cause::NotFound, Cause::DiskFull, Cause::ProtectedFolder})
        EXPECT_EQ(RowFor(none).remedy, Remedy::None) << static_cast<int>(none);
    EXPECT_EQ(CauseTable().back().cause, Cause::Unknown);
    EXPECT_TRUE(CauseTable().back().texts.empty());
}

TEST(Diagnosis, LinesSplitAnywhereBetweenChunksAreKeptWhole) {
    const std::u16string_view output =
        u"[download]  12.5% of 10.00MiB\r[download]  13.0% of 10.00MiB\r\n"
        u"WARNING: [youtube] Unable to download webpage: Failed to resolve 'www.youtube.com'\r\n"
        u"[info] x: Downloading 1 format(s): 137+140\r\n"
        u"ERROR: \r[download] Got error: HTTP Error 404: Not Found\r\n"
        u"ERROR: sem fim de linha";
    const std::u16string expected =
        u"WARNING: [youtube] Unable to download webpage: Failed to resolve 'www.youtube.com'\n"
        u"ERROR: \r[download] Got error: HTTP Error 404: Not Found\n"
        u"ERROR: sem fim de linha\n";
    for (std::size_t a = 0; a <= output.size(); ++a) {
        for (std::size_t b = a; b <= output.size(); b += 7) {
            ProblemLines lines;
            lines.Write(output.substr(0, a));
            lines.Write(output.substr(a, b - a));
            lines.Write(output.substr(b));
            ASSERT_EQ(lines.Text(), expected) << "split at " << a << " and " << b;
        }
    }
}

TEST(Diagnosis, AnErrorAfterAConsoleOverwriteCountsAndProgressDoesNot) {
    ProblemLines lines;
    lines.Write(u"\r[download]  45.3% of 3.00MiB\r[download]  46.0% of 3.00MiB\rERROR: unable to write data: "
                u"[Errno 28] No space left on device\n\r[download] ERROR: in the middle\n");
    EXPECT_EQ(lines.Text(), u"ERROR: unable to write data: [Errno 28] No space left on device\n");
}

TEST(Diagnosis, MemoryStaysBoundedAndTheLastLinesAreKept) {
    ProblemLines lines;
    // A whole download's progress on one line, then many warnings, then the error.
    std::u16string progress;
    for (int i = 0; i < 20000; ++i) progress += u"\r[download]  45.3% of 3.00MiB at 1.00MiB/s ETA 00:01";
    lines.Write(progress);
    lines.Write(u"\n");
    EXPECT_EQ(lines.Text(), u"");
    lines.Write(u"WARNING: " + std::u16string(2 * ProblemLines::kMaxLine, u'x') + u"\n");
    EXPECT_EQ(lines.Text().size(), ProblemLines::kMaxLine + 1);
    for (int i = 0; i < 5000; ++i) lines.Write(u"WARNING: [youtube] Retrying fragment 1 (1/10)...\r\n");
    lines.Write(u"ERROR: [youtube] x: Video unavailable\r\n");
    const std::u16string text = lines.Text();
    EXPECT_LE(text.size(), ProblemLines::kMaxKept);
    EXPECT_EQ(text.rfind(u"WARNING: [youtube] Retrying", 0), 0u) << "whole lines are dropped";
    EXPECT_NE(text.find(u"ERROR: [youtube] x: Video unavailable\n"), std::u16string::npos);
    EXPECT_EQ(Diagnose(text), Cause::Unavailable);
}

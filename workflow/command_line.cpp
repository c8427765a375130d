#include "workflow/command_line.hpp"

#include <algorithm>

namespace tavirel {
namespace {

// Options made only of these need no quotes (-f, --audio-format, mp3, 0 ...).
bool IsBare(std::u16string_view arg) {
    return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'.';
    });
}

std::u16string OptionArgument(std::u16string_view arg) {
    return IsBare(arg) ? std::u16string(arg) : QuoteArgument(arg);
}

}  // namespace

std::u16string QuoteArgument(std::u16string_view arg) {
    std::u16string out;
    out.reserve(arg.size() + 2);
    out += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // 2n+1 backslashes before a quote give n backslashes and a literal quote.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are followed by the closing quote: double them.
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

std::u16string QuoteProgramName(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size() + 2);
    out += u'"';
    out += path;
    out += u'"';
    return out;
}

std::u16string EscapeOutputTemplate(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path) {
        out += c;
        if (c == u'%') out += u'%';
    }
    return out;
}

std::u16string BuildCommandLine(std::u16string_view exePath,
                                const std::vector<std::u16string>& options,
                                std::u16string_view outputPath, std::u16string_view address, bool firefoxCookies) {
    std::u16string line = QuoteProgramName(exePath);
    for (const auto& option : options) {
        line += u' ';
        line += OptionArgument(option);
    }
    // One address, one file: the video of a watch-and-list address, the first item of a list.
    line += u" --no-playlist --playlist-items 1 --ffmpeg-location . -o ";
    line += QuoteArgument(EscapeOutputTemplate(outputPath));
    // The one browser whose cookies yt-dlp can read on Windows.
    if (firefoxCookies) line += u" --cookies-from-browser firefox";
    line += u" -- ";
    line += QuoteArgument(address);
    return line;
}

std::u16string BuildTitleCommandLine(std::u16string_view exePath, std::u16string_view address,
                                     bool firefoxCookies) {
    std::u16string line = QuoteProgramName(exePath);
    // Formats are not needed for the title: a page with none still gives it.
    line += u" --skip-download --no-playlist --playlist-items 1 --ignore-no-formats-error --no-warnings"
            u" --encoding utf-8 --print title";
    if (firefoxCookies) line += u" --cookies-from-browser firefox";
    line += u" -- ";
    line += QuoteArgument(address);
    return line;
}

std::u16string BuildUpdateCommandLine(std::u16string_view exePath) { return QuoteProgramName(exePath) + u" -U"; }

}  // namespace tavirel

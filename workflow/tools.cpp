#include "workflow/tools.hpp"

namespace tavirel {

std::optional<FormatPreset> PresetForIndex(int index) {
    switch (index) {
    case 0:
        return FormatPreset{{u"-f", u"bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]",
                             u"--merge-output-format", u"mp4"},
                            u"mp4"};
    case 1:
        return FormatPreset{{u"-x", u"--audio-format", u"mp3", u"--audio-quality", u"0"}, u"mp3"};
    default:
        return std::nullopt;
    }
}

std::u16string ToolPath(std::u16string_view appFolder) {
    std::u16string path(appFolder);
    path += kYtDlpFileName;
    return path;
}

}  // namespace tavirel

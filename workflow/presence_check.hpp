#pragma once
// The check before every download that yt-dlp and FFmpeg are in the application folder.
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kYtDlpMissingMessage =
    u"Erro: yt-dlp.exe não encontrado na pasta do aplicativo!";
inline constexpr std::u16string_view kFfmpegMissingQuestion =
    u"FFmpeg.exe não encontrado. O download de vídeos em alta resolução ou MP3 pode falhar. "
    u"Deseja baixar o FFmpeg?";

// Where the tools can be obtained.
inline constexpr std::u16string_view kYtDlpReleasesUrl = u"https://github.com/yt-dlp/yt-dlp/releases";
inline constexpr std::u16string_view kFfmpegBuildsUrl = u"https://www.gyan.dev/ffmpeg/builds/";

// The first tool missing from the folder of the running executable: yt-dlp before FFmpeg.
enum class MissingTool { None, YtDlp, Ffmpeg };
[[nodiscard]] MissingTool FindMissingTool();

}  // namespace tavirel

#pragma once
// What the download flow tells the user.
#include "workflow/tool_runner.hpp"
#include "workflow/work_folder.hpp"

#include <string>
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kMessagePasteUrl = u"Cole a URL!";
inline constexpr std::u16string_view kMessageSelectFormat = u"Selecione o formato!";
inline constexpr std::u16string_view kMessageFinished = u"Download Finalizado!";
inline constexpr std::u16string_view kMessageCancelled = u"Download cancelado.";
inline constexpr std::u16string_view kMessageNoFile =
    u"O yt-dlp terminou sem gravar o arquivo. Veja o log para mais detalhes.";
inline constexpr std::u16string_view kQuestionCancelAndExit =
    u"Há um download em andamento. Deseja cancelá-lo e sair?";
inline constexpr std::u16string_view kCaptionDownload = u"Download";
inline constexpr std::u16string_view kCaptionCancel = u"Cancelar";

// The message for how a run ended: success, the tool's failure with its exit code, a tool
// that could not be started (with the system's words), or a cancelled run.
[[nodiscard]] std::u16string RunResultMessage(const RunResult& result);

// The message for a whole download into target: the work folder that could not be made, the
// run's end, or, after an exit code 0, where the file went (the chosen path, beside it, nowhere).
[[nodiscard]] std::u16string DownloadMessage(const DownloadOutcome& outcome, std::u16string_view target);

}  // namespace tavirel

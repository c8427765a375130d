#pragma once
// What the download flow tells the user.
#include "workflow/tool_runner.hpp"

#include <string>
#include <string_view>

namespace tavirel {

inline constexpr std::u16string_view kMessagePasteUrl = u"Cole a URL!";
inline constexpr std::u16string_view kMessageSelectFormat = u"Selecione o formato!";
inline constexpr std::u16string_view kMessageFinished = u"Download Finalizado!";
inline constexpr std::u16string_view kMessageCancelled = u"Download cancelado.";
inline constexpr std::u16string_view kQuestionCancelAndExit =
    u"Há um download em andamento. Deseja cancelá-lo e sair?";
inline constexpr std::u16string_view kCaptionDownload = u"Download";
inline constexpr std::u16string_view kCaptionCancel = u"Cancelar";

// The message for how a run ended: success, the tool's failure with its exit code, a tool
// that could not be started (with the system's words), or a cancelled run.
[[nodiscard]] std::u16string RunResultMessage(const RunResult& result);

}  // namespace tavirel

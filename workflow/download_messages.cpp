#include "workflow/download_messages.hpp"

#include "platform/system_message.hpp"

namespace tavirel {
namespace {

std::u16string Decimal(unsigned long n) {
    std::u16string code;
    for (char c : std::to_string(n)) code += static_cast<char16_t>(c);
    return code;
}

std::u16string CouldNotStartMessage(const RunResult& result) {
    return u"Não foi possível iniciar o yt-dlp: " + result.errorMessage;
}

}  // namespace

std::u16string RunResultMessage(const RunResult& result) {
    switch (result.end) {
    case RunEnd::Exited:
        if (result.exitCode == 0) return std::u16string(kMessageFinished);
        return u"O download falhou (código " + Decimal(result.exitCode) + u"). Veja o log para mais detalhes.";
    case RunEnd::CouldNotStart:
        return CouldNotStartMessage(result);
    case RunEnd::Cancelled:
        return std::u16string(kMessageCancelled);
    }
    return {};
}

bool ToolFailed(const RunResult& result) noexcept { return result.end == RunEnd::Exited && result.exitCode != 0; }

std::u16string UpdateQuestion(const RunResult& result) {
    return RunResultMessage(result) + u"\n\n" + std::u16string(kUpdateOffer);
}

std::u16string UpdateResultMessage(const RunResult& result) {
    switch (result.end) {
    case RunEnd::Exited:
        if (result.exitCode == 0) return std::u16string(kMessageUpdated);
        return u"Não foi possível atualizar o yt-dlp (código " + Decimal(result.exitCode) +
               u"). Veja o log para mais detalhes.";
    case RunEnd::CouldNotStart:
        return CouldNotStartMessage(result);
    case RunEnd::Cancelled:
        return std::u16string(kMessageUpdateCancelled);
    }
    return {};
}

std::u16string DownloadMessage(const DownloadOutcome& outcome, std::u16string_view target) {
    const auto cannotWrite = [&](unsigned long error) {
        return u"Não foi possível gravar " + std::u16string(target) + u": " + platform::SystemMessage(error);
    };
    if (outcome.folderError != 0) return cannotWrite(outcome.folderError);
    if (outcome.run.end != RunEnd::Exited || outcome.run.exitCode != 0) return RunResultMessage(outcome.run);
    const DeliveryResult& d = outcome.delivery;
    switch (d.kind) {
    case Delivery::Moved:
        return std::u16string(kMessageFinished);
    case Delivery::NoFile:
        return std::u16string(kMessageNoFile);
    case Delivery::KeptBeside:
    case Delivery::KeptInFolder:
        return cannotWrite(d.error) + u" O arquivo baixado foi salvo em " + d.keptAt + u".";
    }
    return {};
}

}  // namespace tavirel

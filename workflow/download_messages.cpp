#include "workflow/download_messages.hpp"

namespace tavirel {

std::u16string RunResultMessage(const RunResult& result) {
    switch (result.end) {
    case RunEnd::Exited: {
        if (result.exitCode == 0) return std::u16string(kMessageFinished);
        std::u16string code;
        for (char c : std::to_string(result.exitCode)) code += static_cast<char16_t>(c);
        return u"O download falhou (código " + code + u"). Veja o log para mais detalhes.";
    }
    case RunEnd::CouldNotStart:
        return u"Não foi possível iniciar o yt-dlp: " + result.errorMessage;
    case RunEnd::Cancelled:
        return std::u16string(kMessageCancelled);
    }
    return {};
}

}  // namespace tavirel

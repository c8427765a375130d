#include "workflow/diagnosis.hpp"

#include "platform/ascii.hpp"

#include <algorithm>

namespace tavirel {
namespace {

constexpr std::u16string_view kErrorPrefix = u"ERROR:";
constexpr std::u16string_view kWarningPrefix = u"WARNING:";

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool IsAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Lower-case ASCII, without what an apostrophe can turn into on its way here: itself, U+2019,
// '?' (a character the code page lacks), mojibake (every character outside ASCII) or nothing.
std::u16string Folded(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= 0x80 || c == u'\'' || c == u'?' || c == u'`') continue;
        out += platform::LowerAscii(c);
    }
    return out;
}

// A text found only as a whole: "Errno 13" is not found in "Errno 130".
bool Holds(std::u16string_view line, std::u16string_view text) {
    for (std::size_t at = line.find(text); at != std::u16string_view::npos; at = line.find(text, at + 1)) {
        const bool startsClean = at == 0 || !IsAsciiAlnum(text.front()) || !IsAsciiAlnum(line[at - 1]);
        const std::size_t end = at + text.size();
        const bool endsClean = end == line.size() || !IsAsciiAlnum(text.back()) || !IsAsciiAlnum(line[end]);
        if (startsClean && endsClean) return true;
    }
    return false;
}

}  // namespace

const std::vector<CauseRow>& CauseTable() {
    // Order matters where texts meet: YouTube's rate-limit message links to a page named
    // "this-content-isnt-available", a country block may follow "Video unavailable.", and with
    // no network the last line names the player response while a WARNING before it names the cause.
    static const std::vector<CauseRow> table = {
        {Cause::BotWall, false, {u"not a bot"}, Remedy::FirefoxCookies,
         u"O YouTube pediu para confirmar que você não é um robô."},
        {Cause::SignInNeeded, false, {u"confirm your age", u"Private video", u"members-only content"},
         Remedy::FirefoxCookies,
         u"O vídeo só pode ser visto com uma conta: tem restrição de idade, é privado ou é só para membros."},
        {Cause::CookiesUnreadable, false,
         {u"could not find firefox cookies database", u"Failed to decrypt with DPAPI",
          u"Could not copy Chrome cookie database"},
         Remedy::None, u"O yt-dlp não conseguiu ler os cookies do navegador. Entre no YouTube pelo Firefox e tente de novo."},
        {Cause::RateLimited, false, {u"rate-limited by YouTube", u"HTTP Error 429", u"Too Many Requests"}, Remedy::None,
         u"O site limitou os pedidos deste computador por um tempo. Espere um pouco (até uma hora) e tente de novo."},
        {Cause::Country, false, {u"not made this video available in your country", u"not available from your location"},
         Remedy::None, u"O vídeo não está disponível no seu país."},
        {Cause::Unavailable, false,
         {u"Video unavailable", u"This video is unavailable", u"has been removed",
          u"account associated with this video has been terminated", u"content isn’t available"},
         Remedy::None, u"O vídeo não está disponível: foi removido, é privado ou foi bloqueado."},
        {Cause::NotBegun, false, {u"This live event will begin", u"Premieres in"}, Remedy::None,
         u"A transmissão ao vivo ou a estreia ainda não começou. Tente de novo quando ela começar."},
        {Cause::NoConnection, false,
         {u"getaddrinfo failed", u"Failed to resolve", u"timed out", u"WinError 10060", u"WinError 10061",
          u"actively refused", u"Connection refused", u"Network is unreachable", u"No route to host",
          u"Name or service not known", u"Temporary failure in name resolution"},
         Remedy::None, u"Não foi possível conectar ao site. Verifique a conexão com a internet e tente de novo."},
        {Cause::NotFound, false, {u"HTTP Error 404"}, Remedy::None,
         u"O endereço não foi encontrado no site (erro 404). Verifique o endereço e tente de novo."},
        {Cause::DiskFull, false, {u"No space left on device", u"Errno 28"}, Remedy::None,
         u"Não há espaço livre no disco. Libere espaço ou escolha outra pasta e tente de novo."},
        // Only the tool's errors: yt-dlp also warns of a cache it cannot write, and carries on.
        {Cause::ProtectedFolder, true, {u"Permission denied", u"Errno 13"}, Remedy::None,
         u"A pasta pode estar protegida pelo acesso controlado a pastas da Segurança do Windows. Escolha outra "
         u"pasta, ou permita nessa proteção o Tavirel.exe, o yt-dlp.exe e o ffmpeg.exe."},
        {Cause::FfmpegMissing, false, {u"ffmpeg is not installed", u"ffprobe and ffmpeg not found", u"ffmpeg not found"},
         Remedy::FfmpegPage,
         u"O yt-dlp não encontrou o FFmpeg, de que precisa para juntar o vídeo e o áudio ou para criar o MP3."},
        {Cause::UnsupportedAddress, false, {u"Unsupported URL", u"is not a valid URL"}, Remedy::UpdateYtDlp,
         u"O yt-dlp não reconhece este endereço: ele pode não levar a um vídeo, ou o site ainda não é suportado."},
        {Cause::Unknown, false, {}, Remedy::UpdateYtDlp, u"Veja o log para mais detalhes."},
    };
    return table;
}

const CauseRow& RowFor(Cause cause) {
    const auto& table = CauseTable();
    const auto row = std::find_if(table.begin(), table.end(), [&](const CauseRow& r) { return r.cause == cause; });
    return row != table.end() ? *row : table.back();
}

void ProblemLines::Write(std::u16string_view text) {
    for (char16_t c : text) {
        if (c == u'\n') {
            EndLine();
            continue;
        }
        switch (state_) {
        case State::Keep:
            if (line_.size() < kMaxLine) line_ += c;
            break;
        case State::Skip:
            // A console overwrite starts the line again: what follows may be an error.
            if (c == u'\r') state_ = State::Undecided;
            break;
        case State::Undecided:
            if (c == u'\r') {
                line_.clear();
                break;
            }
            line_ += c;
            if (StartsWith(line_, kErrorPrefix) || StartsWith(line_, kWarningPrefix)) {
                state_ = State::Keep;
            } else if (!StartsWith(kErrorPrefix, line_) && !StartsWith(kWarningPrefix, line_)) {
                state_ = State::Skip;
                line_.clear();
            }
            break;
        }
    }
}

void ProblemLines::EndLine() {
    if (state_ == State::Keep) {
        if (!line_.empty() && line_.back() == u'\r') line_.pop_back();
        kept_ += line_;
        kept_ += u'\n';
        if (kept_.size() > kMaxKept) {
            // Whole lines go, oldest first.
            std::size_t cut = kept_.find(u'\n', kept_.size() - kMaxKept);
            kept_.erase(0, cut == std::u16string::npos ? kept_.size() : cut + 1);
        }
    }
    line_.clear();
    state_ = State::Undecided;
}

std::u16string ProblemLines::Text() const {
    std::u16string text = kept_;
    if (state_ == State::Keep) {
        text += line_;
        text += u'\n';
    }
    return text;
}

Cause Diagnose(std::u16string_view problemLines) {
    struct Line {
        bool error;
        std::u16string folded;
    };
    std::vector<Line> lines;
    while (!problemLines.empty()) {
        const std::size_t end = problemLines.find(u'\n');
        const std::u16string_view line = problemLines.substr(0, end);
        lines.push_back({StartsWith(line, kErrorPrefix), Folded(line)});
        problemLines.remove_prefix(end == std::u16string_view::npos ? problemLines.size() : end + 1);
    }
    for (const CauseRow& row : CauseTable()) {
        for (std::u16string_view text : row.texts) {
            const std::u16string wanted = Folded(text);
            for (const Line& line : lines) {
                if (row.errorLinesOnly && !line.error) continue;
                if (Holds(line.folded, wanted)) return row.cause;
            }
        }
    }
    return Cause::Unknown;
}

}  // namespace tavirel

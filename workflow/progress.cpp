#include "workflow/progress.hpp"

#include <string>

namespace tavirel {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int ExtrairPorcentagem(std::u16string_view S) {
    const std::size_t sign = S.find(u'%');
    if (sign == std::u16string_view::npos) return -1;

    // Collect digits and separators backwards, at most five characters, never before the start.
    std::u16string Temp;
    const std::size_t first = sign >= 5 ? sign - 5 : 0;
    for (std::size_t I = sign; I > first; --I) {
        const char16_t c = S[I - 1];
        if (IsDigit(c) || c == u'.' || c == u',') {
            Temp.insert(Temp.begin(), c);
        } else if (c == u' ' && !Temp.empty()) {
            break;
        }
    }

    // Drop the decimal part: cut at the first full stop, else at the first comma.
    std::size_t separator = Temp.find(u'.');
    if (separator == std::u16string::npos) separator = Temp.find(u',');
    if (separator != std::u16string::npos) Temp.resize(separator);

    // At most five digits remain, so the value cannot overflow; a comma left over is no integer.
    if (Temp.empty()) return -1;
    int value = 0;
    for (char16_t c : Temp) {
        if (!IsDigit(c)) return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace tavirel

// Fuzzes the percentage extraction against a small model written the other way round
// (forward over the five-character window, conversion by the standard library).
#include "workflow/progress.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool Kept(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.' || c == u','; }

int Model(std::u16string_view s) {
    const auto sign = s.find(u'%');
    if (sign == std::u16string_view::npos) return -1;
    const auto window = s.substr(sign < 5 ? 0 : sign - 5, sign < 5 ? sign : 5);
    // The scan stops at the rightmost space that has something kept to its right.
    std::size_t from = 0;
    for (std::size_t i = window.size(); i-- > 0;) {
        if (window[i] != u' ') continue;
        bool keptAfter = false;
        for (std::size_t j = i + 1; j < window.size(); ++j) keptAfter |= Kept(window[j]);
        if (keptAfter) {
            from = i + 1;
            break;
        }
    }
    std::string digits;
    for (std::size_t i = from; i < window.size(); ++i)
        if (Kept(window[i])) digits += static_cast<char>(window[i]);
    auto cut = digits.find('.');
    if (cut == std::string::npos) cut = digits.find(',');
    digits = digits.substr(0, cut);
    if (digits.empty() || digits.find(',') != std::string::npos) return -1;
    return std::stoi(digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bytes map onto a small alphabet so the interesting characters come up often.
    static const char16_t alphabet[] = u"0123456789.,% x\u00e9\U0001F600";
    std::u16string s;
    for (std::size_t i = 0; i < size; ++i) s += alphabet[data[i] % (std::size(alphabet) - 1)];
    if (tavirel::ExtrairPorcentagem(s) != Model(s)) std::abort();
    return 0;
}

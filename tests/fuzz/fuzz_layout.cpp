// Fuzzes the stored-layout and colour-scheme readers: any text is either read or refused with a
// LayoutError / SchemeError naming a line of that text; nothing else may happen (no crash, no
// other exception, no out-of-range access under the sanitizers).
#include "platform/layout.hpp"
#include "platform/style_scheme.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Pieces of layouts, so that most inputs get past the first token.
constexpr std::string_view kPieces[] = {
    "object ", "end\n", "F: TForm1\n", "B: TButton\n", "C: TComboBox\n", "M: TMemo\n", "L: TLabel\n",
    "E: TEdit\n", "P: TProgressBar\n", "Left = ", "Width = ", "TabOrder = ", "ItemIndex = ", "Caption = ",
    "Items.Strings = (", "Lines.Strings = (", "Font.Style = [", "Align = alBottom\n", "OnClick = X\n",
    "'x'", "'V\xC3\xAD" "deo'", "''''", ")", "]", ",", "-", "0", "1", "2147483647", "99999999999", "\n", "\r\n",
    " ", "// c\n", "\xEF\xBB\xBF", "\xC3", "'", ":", "=", "Position = poDesktopCenter\n",
    "name: Carbon\n", "dark: yes\n", "window: #2B2B2B\n", "text: #", "#\n",
};

int Lines(std::string_view text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

void Check(std::string_view text) {
    try {
        (void)tavirel::layout::ReadFormLayout(text);
    } catch (const tavirel::layout::LayoutError& e) {
        if (e.Line() < 1 || e.Line() > Lines(text)) std::abort();
    }
    try {
        (void)tavirel::style::ParseScheme(text);
    } catch (const tavirel::style::SchemeError& e) {
        if (e.Line() < 1 || e.Line() > Lines(text)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        Check(raw);
    } else {
        std::string text;
        for (unsigned char b : raw) text += kPieces[b % std::size(kPieces)];
        Check(text);
    }
    return 0;
}

#pragma once
// An independent, slow rendering of a whole tool output as a console shows it: a list of
// lines and a cursor. The unit tests and the fuzz target compare the console log against it.
#include <string>
#include <string_view>
#include <vector>

namespace tavirel::test {

inline std::u16string ConsoleModel(std::u16string_view output) {
    std::vector<std::u16string> lines(1);
    std::size_t cursor = 0;
    for (char16_t c : output) {
        if (c == u'\r') {
            cursor = 0;
        } else if (c == u'\n') {
            lines.emplace_back();
            cursor = 0;
        } else if (c != u'\0') {
            auto& line = lines.back();
            if (cursor < line.size()) line[cursor] = c;
            else line.push_back(c);
            ++cursor;
        }
    }
    std::u16string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += u"\r\n";
        text += lines[i];
    }
    return text;
}

}  // namespace tavirel::test

#pragma once
// A visual style as the program stores it: a small colour scheme, one "key: value" per line.
//
//   # Carbon: dark charcoal
//   name: Carbon
//   dark: yes                 dark title bar where the system has one
//   window: #2B2B2B           colours as #RRGGBB
//   ...
//
// Every key below must be given once; "#" at the start of a line begins a comment.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavirel::style {

// 0xRRGGBB.
using Rgb = std::uint32_t;

struct Scheme {
    std::u16string name;
    bool dark = false;
    Rgb window = 0;          // form background
    Rgb text = 0;            // labels and other text on the window
    Rgb edit = 0;            // edit fields, the log, the combo box and its list
    Rgb editText = 0;
    Rgb button = 0;
    Rgb buttonHot = 0;       // under the mouse
    Rgb buttonPressed = 0;
    Rgb buttonText = 0;
    Rgb border = 0;          // button and focus outlines
    Rgb progressBar = 0;
    Rgb progressBack = 0;
};

class SchemeError : public std::runtime_error {
public:
    SchemeError(int line, const std::string& what);
    int Line() const noexcept { return line_; }

private:
    int line_;
};

// Throws SchemeError naming the line.
[[nodiscard]] Scheme ParseScheme(std::string_view utf8);

// Style names compare without regard to ASCII case.
[[nodiscard]] bool SameStyleName(std::u16string_view a, std::u16string_view b);

}  // namespace tavirel::style

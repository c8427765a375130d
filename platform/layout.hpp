#pragma once
// The stored form layout: a small text description of a form and its controls, read when the
// form is created. Two steps, both portable: ParseLayout reads the text into a tree of objects
// and properties; DescribeForm checks that tree against what the form library knows (classes,
// properties, values) and gives typed values. Every error names the line it was found on.
//
//   object Form1: TForm1
//     Caption = 'Download videos YouTube'    strings in single quotes, '' for a quote
//     ClientWidth = 540                       integers, optionally negative
//     Position = poDesktopCenter              identifiers
//     Font.Style = []                         sets of identifiers
//     object ComboBoxFormat: TComboBox        nested objects, in creation order
//       Items.Strings = (                     lists of strings, across lines
//         'one'
//         'two')
//     end
//   end
//
// The text is UTF-8; "//" starts a comment that runs to the end of the line.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel::layout {

// A layout that cannot be read or does not describe a form we can build.
class LayoutError : public std::runtime_error {
public:
    LayoutError(int line, const std::string& what);
    // 1-based line of the text where the error was found.
    int Line() const noexcept { return line_; }
    // The message as UTF-16, for the user ("line 12: ...").
    std::u16string Message() const;

private:
    int line_;
};

struct Value {
    enum class Kind { Integer, String, Identifier, Set, List };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::u16string text;               // String and Identifier
    std::vector<std::u16string> items; // Set (identifiers) and List (strings)
};

struct Property {
    std::u16string name;  // may be dotted: "Font.Height"
    Value value;
    int line = 0;
};

struct Object {
    std::u16string name;
    std::u16string className;
    std::vector<Property> properties;
    std::vector<Object> children;
    int line = 0;

    [[nodiscard]] const Property* Find(std::u16string_view propertyName) const;
};

// Reads the text into its object tree. Throws LayoutError.
[[nodiscard]] Object ParseLayout(std::string_view utf8);

// ---- What the form library makes of it ----

enum class ControlKind { Edit, ComboBox, Memo, Button, Label, ProgressBar };
enum class Align { None, Bottom };
enum class FormPosition { Designed, DesktopCenter, ScreenCenter };
enum class SystemColor { BtnFace, BtnText, Window, WindowText };

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

struct ControlDescription {
    std::u16string name;
    std::u16string className;  // "TEdit", ...
    ControlKind kind = ControlKind::Label;
    Bounds bounds;                     // at 96 DPI, in the form's client area
    std::u16string text;               // Text, Caption, or the memo's lines joined by CR LF
    std::vector<std::u16string> items; // combo box items
    int itemIndex = -1;
    std::optional<int> tabOrder;       // windowed controls only; filled in when not given
    Align align = Align::None;
    std::u16string onClick;            // handler name, empty for none
    int line = 0;
};

struct FontDescription {
    std::u16string name = u"Segoe UI";
    int height = -12;                  // at 96 DPI; negative: character height
    SystemColor color = SystemColor::WindowText;
};

struct FormDescription {
    std::u16string name;
    std::u16string className;
    std::u16string caption;
    int clientWidth = 0, clientHeight = 0;
    FormPosition position = FormPosition::Designed;
    int left = 0, top = 0;
    SystemColor color = SystemColor::BtnFace;
    FontDescription font;
    int textHeight = 0;
    std::u16string onCloseQuery;
    // In tab order first (windowed controls by TabOrder), then the rest in layout order.
    std::vector<ControlDescription> controls;
    int line = 0;

    [[nodiscard]] const ControlDescription* Find(std::u16string_view controlName) const;
};

// Checks the tree and gives the form it describes. Throws LayoutError.
[[nodiscard]] FormDescription DescribeForm(const Object& root);

// Both steps.
[[nodiscard]] FormDescription ReadFormLayout(std::string_view utf8);

}  // namespace tavirel::layout

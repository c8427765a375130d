#include "platform/layout.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tavirel::layout {
namespace {

std::string Narrow(std::u16string_view s) {
    // Only for names in messages: ASCII passes, anything else becomes '?'.
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::u16string Widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

[[noreturn]] void Fail(int line, const std::string& what) { throw LayoutError(line, what); }

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// ---- Tokens ----

enum class Tok { End, Identifier, Integer, String, Colon, Equals, LBracket, RBracket, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    std::u16string text;
    std::int64_t integer = 0;
    int line = 1;
};

std::string Describe(const Token& t) {
    switch (t.kind) {
    case Tok::End: return "the end of the text";
    case Tok::Identifier: return "\"" + Narrow(t.text) + "\"";
    case Tok::Integer: return "the number " + std::to_string(t.integer);
    case Tok::String: return "a string";
    case Tok::Colon: return "':'";
    case Tok::Equals: return "'='";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::Comma: return "','";
    }
    return "?";
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {
        // A byte-order mark is allowed at the very start.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    Token Next() {
        SkipSpaceAndComments();
        Token t;
        t.line = line_;
        if (pos_ >= s_.size()) return t;
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        switch (c) {
        case ':': ++pos_; t.kind = Tok::Colon; return t;
        case '=': ++pos_; t.kind = Tok::Equals; return t;
        case '[': ++pos_; t.kind = Tok::LBracket; return t;
        case ']': ++pos_; t.kind = Tok::RBracket; return t;
        case '(': ++pos_; t.kind = Tok::LParen; return t;
        case ')': ++pos_; t.kind = Tok::RParen; return t;
        case ',': ++pos_; t.kind = Tok::Comma; return t;
        case '\'': t.kind = Tok::String; t.text = ReadString(); return t;
        default: break;
        }
        if (c == '-' || IsDigit(c)) {
            t.kind = Tok::Integer;
            t.integer = ReadInteger();
            return t;
        }
        if (IsIdentStart(c)) {
            t.kind = Tok::Identifier;
            t.text = ReadIdentifier();
            return t;
        }
        if (c >= 0x80) Fail(line_, "unexpected non-ASCII character outside a string");
        Fail(line_, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }

private:
    static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool IsIdentStart(unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || IsDigit(c); }

    void SkipSpaceAndComments() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    std::int64_t ReadInteger() {
        bool negative = false;
        if (s_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        if (pos_ >= s_.size() || !IsDigit(static_cast<unsigned char>(s_[pos_])))
            Fail(line_, "expected a digit after '-'");
        // Values are limited to what an int holds; the check runs before each step.
        constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
        std::int64_t value = 0;
        while (pos_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[pos_]))) {
            const int digit = s_[pos_] - '0';
            if (value > (kLimit - digit) / 10) Fail(line_, "number out of range");
            value = value * 10 + digit;
            ++pos_;
        }
        if (pos_ < s_.size() && IsIdentStart(static_cast<unsigned char>(s_[pos_])))
            Fail(line_, "a number runs into a name");
        return negative ? -value : value;
    }

    std::u16string ReadIdentifier() {
        std::u16string out;
        while (true) {
            while (pos_ < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[pos_])))
                out.push_back(static_cast<char16_t>(s_[pos_++]));
            // Dotted names: "Font.Height", "Items.Strings".
            if (pos_ + 1 < s_.size() && s_[pos_] == '.' &&
                IsIdentStart(static_cast<unsigned char>(s_[pos_ + 1]))) {
                out.push_back(u'.');
                ++pos_;
                continue;
            }
            return out;
        }
    }

    // A quoted string; '' inside stands for one quote. UTF-8 is decoded to UTF-16.
    std::u16string ReadString() {
        ++pos_;  // opening quote
        std::u16string out;
        while (true) {
            if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r')
                Fail(line_, "string not closed on its line");
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '\'') {
                if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                    out.push_back(u'\'');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return out;
            }
            DecodeUtf8(out);
        }
    }

    void DecodeUtf8(std::u16string& out) {
        const unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c < 0x80) {
            out.push_back(c);
            ++pos_;
            return;
        }
        int extra = 0;
        char32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
        else Fail(line_, "invalid UTF-8 in a string");
        if (s_.size() - pos_ <= static_cast<std::size_t>(extra)) Fail(line_, "invalid UTF-8 in a string");
        for (int i = 1; i <= extra; ++i) {
            const unsigned char d = static_cast<unsigned char>(s_[pos_ + i]);
            if ((d & 0xC0) != 0x80) Fail(line_, "invalid UTF-8 in a string");
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Fail(line_, "invalid UTF-8 in a string");
        pos_ += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// ---- Tree ----

class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

    Object ParseRoot() {
        Object root = ParseObject();
        if (current_.kind != Tok::End) Fail(current_.line, "text after the end of the form: " + Describe(current_));
        return root;
    }

private:
    void Advance() { current_ = lexer_.Next(); }

    bool IsKeyword(std::u16string_view word) const {
        return current_.kind == Tok::Identifier && EqualsAsciiNoCase(current_.text, word);
    }

    Token Expect(Tok kind, const std::string& what) {
        if (current_.kind != kind) Fail(current_.line, "expected " + what + ", found " + Describe(current_));
        Token t = std::move(current_);
        Advance();
        return t;
    }

    Object ParseObject() {
        if (!IsKeyword(u"object")) Fail(current_.line, "expected \"object\", found " + Describe(current_));
        Object obj;
        obj.line = current_.line;
        Advance();
        Token name = Expect(Tok::Identifier, "the object's name");
        if (name.text.find(u'.') != std::u16string::npos) Fail(name.line, "an object's name has no dots");
        obj.name = std::move(name.text);
        Expect(Tok::Colon, "':' after the object's name");
        obj.className = Expect(Tok::Identifier, "the object's class").text;
        while (true) {
            if (current_.kind == Tok::End)
                Fail(current_.line, "\"end\" missing for object \"" + Narrow(obj.name) + "\" from line " +
                                        std::to_string(obj.line));
            if (IsKeyword(u"end")) {
                Advance();
                return obj;
            }
            if (IsKeyword(u"object")) {
                obj.children.push_back(ParseObject());
                continue;
            }
            Property p;
            p.line = current_.line;
            p.name = Expect(Tok::Identifier, "a property name, \"object\" or \"end\"").text;
            for (const Property& q : obj.properties)
                if (EqualsAsciiNoCase(q.name, p.name)) Fail(p.line, "property \"" + Narrow(p.name) + "\" given twice");
            Expect(Tok::Equals, "'=' after \"" + Narrow(p.name) + "\"");
            p.value = ParseValue(p.name);
            obj.properties.push_back(std::move(p));
        }
    }

    Value ParseValue(const std::u16string& property) {
        Value v;
        switch (current_.kind) {
        case Tok::Integer:
            v.kind = Value::Kind::Integer;
            v.integer = current_.integer;
            Advance();
            return v;
        case Tok::String:
            v.kind = Value::Kind::String;
            v.text = std::move(current_.text);
            Advance();
            return v;
        case Tok::Identifier:
            v.kind = Value::Kind::Identifier;
            v.text = std::move(current_.text);
            Advance();
            return v;
        case Tok::LBracket:
            v.kind = Value::Kind::Set;
            Advance();
            if (current_.kind == Tok::RBracket) {
                Advance();
                return v;
            }
            while (true) {
                v.items.push_back(Expect(Tok::Identifier, "a name in the set").text);
                if (current_.kind == Tok::RBracket) {
                    Advance();
                    return v;
                }
                Expect(Tok::Comma, "',' or ']' in the set");
            }
        case Tok::LParen:
            v.kind = Value::Kind::List;
            Advance();
            while (current_.kind == Tok::String) {
                v.items.push_back(std::move(current_.text));
                Advance();
            }
            Expect(Tok::RParen, "a string or ')' in the list");
            return v;
        default:
            Fail(current_.line, "expected a value for \"" + Narrow(property) + "\", found " + Describe(current_));
        }
    }

    Lexer lexer_;
    Token current_;
};

// ---- Form ----

struct KindInfo {
    std::u16string_view className;
    ControlKind kind;
    bool windowed;  // takes part in the tab order
};

constexpr KindInfo kKinds[] = {
    {u"TEdit", ControlKind::Edit, true},       {u"TComboBox", ControlKind::ComboBox, true},
    {u"TMemo", ControlKind::Memo, true},       {u"TButton", ControlKind::Button, true},
    {u"TLabel", ControlKind::Label, false},    {u"TProgressBar", ControlKind::ProgressBar, true},
};

int AsInt(const Property& p) {
    if (p.value.kind != Value::Kind::Integer) Fail(p.line, "\"" + Narrow(p.name) + "\" takes a number");
    return static_cast<int>(p.value.integer);
}

int AsNonNegative(const Property& p) {
    const int v = AsInt(p);
    if (v < 0) Fail(p.line, "\"" + Narrow(p.name) + "\" cannot be negative");
    return v;
}

const std::u16string& AsString(const Property& p) {
    if (p.value.kind != Value::Kind::String) Fail(p.line, "\"" + Narrow(p.name) + "\" takes a string in quotes");
    return p.value.text;
}

const std::u16string& AsIdentifier(const Property& p) {
    if (p.value.kind != Value::Kind::Identifier) Fail(p.line, "\"" + Narrow(p.name) + "\" takes a name");
    return p.value.text;
}

const std::vector<std::u16string>& AsList(const Property& p) {
    if (p.value.kind != Value::Kind::List) Fail(p.line, "\"" + Narrow(p.name) + "\" takes a list of strings in ( )");
    return p.value.items;
}

template <class Enum, std::size_t N>
Enum AsChoice(const Property& p, const std::pair<std::u16string_view, Enum> (&choices)[N]) {
    const std::u16string& id = AsIdentifier(p);
    for (const auto& [name, value] : choices)
        if (EqualsAsciiNoCase(id, name)) return value;
    std::string allowed;
    for (const auto& choice : choices) allowed += (allowed.empty() ? "" : ", ") + Narrow(choice.first);
    Fail(p.line, "\"" + Narrow(p.name) + "\" cannot be " + Narrow(id) + " (one of: " + allowed + ")");
}

constexpr std::pair<std::u16string_view, SystemColor> kColors[] = {
    {u"clBtnFace", SystemColor::BtnFace}, {u"clBtnText", SystemColor::BtnText},
    {u"clWindow", SystemColor::Window},   {u"clWindowText", SystemColor::WindowText},
};
constexpr std::pair<std::u16string_view, FormPosition> kPositions[] = {
    {u"poDesigned", FormPosition::Designed},
    {u"poDesktopCenter", FormPosition::DesktopCenter},
    {u"poScreenCenter", FormPosition::ScreenCenter},
};
constexpr std::pair<std::u16string_view, Align> kAligns[] = {
    {u"alNone", Align::None},
    {u"alBottom", Align::Bottom},
};
constexpr std::pair<std::u16string_view, int> kCharsets[] = {{u"DEFAULT_CHARSET", 1}};

[[noreturn]] void Unknown(const Property& p, std::u16string_view className) {
    Fail(p.line, "unknown property \"" + Narrow(p.name) + "\" of " + Narrow(className));
}

[[nodiscard]] bool Is(const Property& p, std::u16string_view name) { return EqualsAsciiNoCase(p.name, name); }

void ReadFormProperties(const Object& o, FormDescription& f) {
    for (const Property& p : o.properties) {
        if (Is(p, u"Left")) f.left = AsInt(p);
        else if (Is(p, u"Top")) f.top = AsInt(p);
        else if (Is(p, u"Caption")) f.caption = AsString(p);
        else if (Is(p, u"ClientWidth")) f.clientWidth = AsNonNegative(p);
        else if (Is(p, u"ClientHeight")) f.clientHeight = AsNonNegative(p);
        else if (Is(p, u"Color")) f.color = AsChoice(p, kColors);
        else if (Is(p, u"Font.Charset")) (void)AsChoice(p, kCharsets);
        else if (Is(p, u"Font.Color")) f.font.color = AsChoice(p, kColors);
        else if (Is(p, u"Font.Height")) f.font.height = AsInt(p);
        else if (Is(p, u"Font.Name")) {
            f.font.name = AsString(p);
            if (f.font.name.empty() || f.font.name.size() > 31) Fail(p.line, "\"Font.Name\" must have 1 to 31 characters");
        } else if (Is(p, u"Font.Style")) {
            if (p.value.kind != Value::Kind::Set) Fail(p.line, "\"Font.Style\" takes a set in [ ]");
            if (!p.value.items.empty()) Fail(p.line, "\"Font.Style\": only the plain style [] is supported");
        } else if (Is(p, u"Position")) f.position = AsChoice(p, kPositions);
        else if (Is(p, u"TextHeight")) f.textHeight = AsNonNegative(p);
        else if (Is(p, u"OnCloseQuery")) f.onCloseQuery = AsIdentifier(p);
        else Unknown(p, o.className);
    }
}

ControlDescription ReadControl(const Object& o, const KindInfo& info) {
    ControlDescription c;
    c.name = o.name;
    c.className = o.className;
    c.kind = info.kind;
    c.line = o.line;
    if (!o.children.empty()) Fail(o.children.front().line, Narrow(o.className) + " cannot hold other controls");
    for (const Property& p : o.properties) {
        if (Is(p, u"Left")) c.bounds.left = AsInt(p);
        else if (Is(p, u"Top")) c.bounds.top = AsInt(p);
        else if (Is(p, u"Width")) c.bounds.width = AsNonNegative(p);
        else if (Is(p, u"Height")) c.bounds.height = AsNonNegative(p);
        else if (Is(p, u"Align")) c.align = AsChoice(p, kAligns);
        else if (Is(p, u"TabOrder") && info.windowed) c.tabOrder = AsNonNegative(p);
        else if (Is(p, u"Caption") && (info.kind == ControlKind::Label || info.kind == ControlKind::Button))
            c.text = AsString(p);
        else if (Is(p, u"Text") && (info.kind == ControlKind::Edit || info.kind == ControlKind::ComboBox))
            c.text = AsString(p);
        else if (Is(p, u"Lines.Strings") && info.kind == ControlKind::Memo) {
            c.text.clear();
            const auto& lines = AsList(p);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i) c.text += u"\r\n";
                c.text += lines[i];
            }
        } else if (Is(p, u"Items.Strings") && info.kind == ControlKind::ComboBox) c.items = AsList(p);
        else if (Is(p, u"ItemIndex") && info.kind == ControlKind::ComboBox) {
            c.itemIndex = AsInt(p);
            if (c.itemIndex < -1) Fail(p.line, "\"ItemIndex\" cannot be below -1");
        } else if (Is(p, u"OnClick") && info.kind == ControlKind::Button) c.onClick = AsIdentifier(p);
        else Unknown(p, o.className);
    }
    if (c.kind == ControlKind::ComboBox && c.itemIndex >= static_cast<int>(c.items.size())) {
        const Property* p = o.Find(u"ItemIndex");
        Fail(p ? p->line : o.line, "\"ItemIndex\" " + std::to_string(c.itemIndex) + " is past the " +
                                       std::to_string(c.items.size()) + " items");
    }
    return c;
}

}  // namespace

LayoutError::LayoutError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

std::u16string LayoutError::Message() const {
    // what() is ASCII: names outside ASCII were replaced before.
    return Widen(what());
}

const Property* Object::Find(std::u16string_view propertyName) const {
    for (const Property& p : properties)
        if (EqualsAsciiNoCase(p.name, propertyName)) return &p;
    return nullptr;
}

const ControlDescription* FormDescription::Find(std::u16string_view controlName) const {
    for (const ControlDescription& c : controls)
        if (c.name == controlName) return &c;
    return nullptr;
}

Object ParseLayout(std::string_view utf8) { return Parser(utf8).ParseRoot(); }

FormDescription DescribeForm(const Object& root) {
    FormDescription f;
    f.name = root.name;
    f.className = root.className;
    f.line = root.line;
    ReadFormProperties(root, f);

    std::vector<ControlDescription> windowed, others;
    std::vector<std::u16string_view> names{root.name};
    for (const Object& child : root.children) {
        const KindInfo* info = nullptr;
        for (const KindInfo& k : kKinds)
            if (EqualsAsciiNoCase(child.className, k.className)) info = &k;
        if (!info) Fail(child.line, "unknown control class \"" + Narrow(child.className) + "\"");
        for (std::u16string_view n : names)
            if (EqualsAsciiNoCase(n, child.name)) Fail(child.line, "the name \"" + Narrow(child.name) + "\" is used twice");
        names.push_back(child.name);
        ControlDescription c = ReadControl(child, *info);
        (info->windowed ? windowed : others).push_back(std::move(c));
    }

    // Tab order: given numbers first, each once; controls without one follow in layout order.
    std::stable_sort(windowed.begin(), windowed.end(), [](const auto& a, const auto& b) {
        if (a.tabOrder.has_value() != b.tabOrder.has_value()) return a.tabOrder.has_value();
        return a.tabOrder.value_or(0) < b.tabOrder.value_or(0);
    });
    for (std::size_t i = 0; i < windowed.size(); ++i) {
        if (windowed[i].tabOrder && i > 0 && windowed[i - 1].tabOrder == windowed[i].tabOrder)
            Fail(windowed[i].line, "TabOrder " + std::to_string(*windowed[i].tabOrder) + " is given to both \"" +
                                       Narrow(windowed[i - 1].name) + "\" and \"" + Narrow(windowed[i].name) + "\"");
    }
    for (std::size_t i = 0; i < windowed.size(); ++i) windowed[i].tabOrder = static_cast<int>(i);

    f.controls = std::move(windowed);
    for (auto& c : others) f.controls.push_back(std::move(c));
    return f;
}

FormDescription ReadFormLayout(std::string_view utf8) { return DescribeForm(ParseLayout(utf8)); }

}  // namespace tavirel::layout

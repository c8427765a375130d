#include "platform/style_scheme.hpp"

#include <cstddef>

namespace tavirel::style {
namespace {

[[noreturn]] void Fail(int line, const std::string& what) { throw SchemeError(line, what); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Rgb ParseColour(std::string_view v, int line, std::string_view key) {
    if (v.size() != 7 || v[0] != '#') Fail(line, std::string(key) + ": expected a colour as #RRGGBB");
    Rgb rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int d = HexDigit(v[i]);
        if (d < 0) Fail(line, std::string(key) + ": expected a colour as #RRGGBB");
        rgb = (rgb << 4) | static_cast<Rgb>(d);
    }
    return rgb;
}

struct ColourKey {
    std::string_view key;
    Rgb Scheme::*field;
};

constexpr ColourKey kColourKeys[] = {
    {"window", &Scheme::window},         {"text", &Scheme::text},
    {"edit", &Scheme::edit},             {"edit-text", &Scheme::editText},
    {"button", &Scheme::button},         {"button-hot", &Scheme::buttonHot},
    {"button-pressed", &Scheme::buttonPressed}, {"button-text", &Scheme::buttonText},
    {"border", &Scheme::border},         {"progress-bar", &Scheme::progressBar},
    {"progress-back", &Scheme::progressBack},
};
constexpr std::size_t kKeyCount = std::size(kColourKeys) + 2;  // and name, dark

}  // namespace

SchemeError::SchemeError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

Scheme ParseScheme(std::string_view text) {
    Scheme s;
    std::string seen[kKeyCount];
    std::size_t seenCount = 0;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        std::string_view l = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (l.empty() || l.front() == '#') continue;
        const std::size_t colon = l.find(':');
        if (colon == std::string_view::npos) Fail(line, "expected \"key: value\"");
        const std::string_view key = Trim(l.substr(0, colon));
        const std::string_view value = Trim(l.substr(colon + 1));
        for (std::size_t i = 0; i < seenCount; ++i)
            if (seen[i] == key) Fail(line, std::string(key) + " is given twice");
        bool known = false;
        if (key == "name") {
            if (value.empty()) Fail(line, "name: the style needs a name");
            for (char c : value)
                if (static_cast<unsigned char>(c) >= 0x80) Fail(line, "name: ASCII only");
            s.name.assign(value.begin(), value.end());
            known = true;
        } else if (key == "dark") {
            if (value == "yes") s.dark = true;
            else if (value == "no") s.dark = false;
            else Fail(line, "dark: expected yes or no");
            known = true;
        } else {
            for (const ColourKey& k : kColourKeys) {
                if (k.key == key) {
                    s.*k.field = ParseColour(value, line, key);
                    known = true;
                }
            }
        }
        if (!known) Fail(line, "unknown key \"" + std::string(key) + "\"");
        seen[seenCount++] = std::string(key);
    }
    if (seenCount != kKeyCount) {
        std::string missing;
        auto check = [&](std::string_view key) {
            for (std::size_t i = 0; i < seenCount; ++i)
                if (seen[i] == key) return;
            missing += (missing.empty() ? "" : ", ") + std::string(key);
        };
        check("name");
        check("dark");
        for (const ColourKey& k : kColourKeys) check(k.key);
        Fail(line > 0 ? line : 1, "missing: " + missing);
    }
    return s;
}

bool SameStyleName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace tavirel::style

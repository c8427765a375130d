#include "workflow/output_names.hpp"

#include <algorithm>

namespace tavirel {

namespace {

constexpr std::size_t kHexDigits = 8;

constexpr bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

std::u16string PrivateFolderName(std::u16string_view prefix, std::uint32_t random) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string name(prefix);
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(random >> shift) & 0xF];
    return name;
}

std::u16string WorkFolderName(std::uint32_t random) { return PrivateFolderName(kWorkFolderPrefix, random); }

bool IsPrivateFolderName(std::u16string_view name, std::u16string_view prefix) {
    if (prefix.empty() || name.size() != prefix.size() + kHexDigits || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char16_t c : name.substr(prefix.size()))
        if (!IsHexDigit(c)) return false;
    return true;
}

std::u16string KeptFolderName(std::u16string_view workFolderName) {
    std::u16string name(u"Tavirel-");
    name += workFolderName.substr(std::min(workFolderName.size(), kWorkFolderPrefix.size()));
    return name;
}

std::u16string WorkFileName(std::u16string_view extension) {
    std::u16string name = u"download.";
    name += extension;
    return name;
}

std::u16string NumberedName(std::u16string_view path, unsigned number) {
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos || dot <= nameStart) dot = path.size();
    std::u16string out(path.substr(0, dot));
    out += u" (";
    for (char c : std::to_string(number)) out += static_cast<char16_t>(c);
    out += u')';
    out += path.substr(dot);
    return out;
}

}  // namespace tavirel

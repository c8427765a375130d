#include "workflow/child_environment.hpp"

#include <algorithm>

namespace tavirel {
namespace {

// A name is up to the first '=' after its first character: the system's "=C:=C:\dir" entries
// begin with one.
std::u16string_view NameOf(std::u16string_view entry) {
    const std::size_t eq = entry.find(u'=', 1);
    return entry.substr(0, eq == std::u16string_view::npos ? entry.size() : eq);
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool NameLess(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

bool SameName(std::u16string_view a, std::u16string_view b) { return !NameLess(a, b) && !NameLess(b, a); }

}  // namespace

std::u16string ChildEnvironment(std::u16string_view current, const EnvironmentOverrides& overrides) {
    std::vector<std::u16string> entries;
    for (std::size_t at = 0; at < current.size();) {
        const std::size_t end = std::min(current.find(u'\0', at), current.size());
        if (end == at) break;
        const std::u16string_view entry = current.substr(at, end - at);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& o) { return SameName(NameOf(entry), o.first); });
        if (!overridden) entries.emplace_back(entry);
        at = end + 1;
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + u'=' + value);
    // Stable: two entries of one name (a block made by hand) keep their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return NameLess(NameOf(a), NameOf(b)); });
    std::u16string block;
    for (const auto& entry : entries) {
        block += entry;
        block += u'\0';
    }
    // An empty block still needs its two NULs.
    if (entries.empty()) block += u'\0';
    block += u'\0';
    return block;
}

}  // namespace tavirel

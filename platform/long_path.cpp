#include "platform/long_path.hpp"

namespace platform {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::u16string WithBackslashes(std::u16string_view path) {
    std::u16string out(path);
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

}  // namespace

std::u16string ExtendedPath(std::u16string_view path) {
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    // "\\?\", "\\.\" and the NT form "\??\" already say how they are to be read.
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[3]) &&
        ((twoSeparators && (path[2] == u'?' || path[2] == u'.')) || (path[1] == u'?' && path[2] == u'?')))
        return std::u16string(path);
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' && IsSeparator(path[2]))
        return u"\\\\?\\" + WithBackslashes(path);
    // A share: "\\server\share..." with a server name.
    if (twoSeparators && path.size() > 2 && !IsSeparator(path[2])) return u"\\\\?\\UNC\\" + WithBackslashes(path.substr(2));
    return std::u16string(path);
}

std::u16string LongPathForm(std::u16string_view path) {
    return path.size() >= kLongPathFrom ? ExtendedPath(path) : std::u16string(path);
}

}  // namespace platform

#include "workflow/search_path.hpp"

namespace tavirel {
namespace {

constexpr bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "C:\..." or a UNC path ("\\server\share", "\\?\C:\"). "C:dir" and "\dir" depend on the
// current drive or directory.
bool IsAbsolute(std::u16string_view p) {
    if (p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':' &&
        IsSeparator(p[2]))
        return true;
    return p.size() >= 3 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]);
}

void Add(std::vector<std::u16string>& folders, std::u16string_view folder) {
    std::u16string f(folder);
    if (!IsSeparator(f.back())) f += u'\\';
    folders.push_back(std::move(f));
}

constexpr bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

std::vector<std::u16string> ProgramExtensions(std::u16string_view pathext) {
    std::vector<std::u16string> extensions;
    while (!pathext.empty()) {
        const std::size_t end = pathext.find(u';');
        std::u16string_view entry = pathext.substr(0, end);
        pathext.remove_prefix(end == std::u16string_view::npos ? pathext.size() : end + 1);
        while (!entry.empty() && entry.front() == u' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == u' ') entry.remove_suffix(1);
        // An entry that is not an extension would make another name of it.
        if (entry.size() < 2 || entry.front() != u'.' || entry.find_first_of(u"\\/:.", 1) != std::u16string_view::npos)
            continue;
        extensions.emplace_back(entry);
    }
    if (extensions.empty()) extensions = {u".COM", u".EXE", u".BAT", u".CMD"};
    return extensions;
}

std::u16string DriveRoot(std::u16string_view folder) {
    if (folder.size() >= 4 && IsSeparator(folder[0]) && IsSeparator(folder[1]) && folder[2] == u'?' &&
        IsSeparator(folder[3]))
        folder.remove_prefix(4);
    if (folder.size() >= 3 && IsDriveLetter(folder[0]) && folder[1] == u':' && IsSeparator(folder[2]))
        return std::u16string(folder.substr(0, 2)) + u'\\';
    return {};
}

std::vector<std::u16string> SearchFolders(std::u16string_view appFolder, std::u16string_view pathVariable) {
    std::vector<std::u16string> folders;
    if (!appFolder.empty()) Add(folders, appFolder);
    while (!pathVariable.empty()) {
        const std::size_t end = pathVariable.find(u';');
        std::u16string entry;
        for (char16_t c : pathVariable.substr(0, end))
            if (c != u'"') entry += c;
        pathVariable.remove_prefix(end == std::u16string_view::npos ? pathVariable.size() : end + 1);
        while (!entry.empty() && entry.back() == u' ') entry.pop_back();
        if (IsAbsolute(entry)) Add(folders, entry);
    }
    return folders;
}

}  // namespace tavirel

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

}  // namespace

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

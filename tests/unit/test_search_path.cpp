#include "workflow/search_path.hpp"

#include <gtest/gtest.h>

using namespace tavirel;

TEST(SearchFolders, ApplicationFolderThenAbsoluteFoldersOnPath) {
    struct Case {
        std::u16string_view app, path;
        std::vector<std::u16string> folders;
    } const cases[] = {
        {u"C:\\Tavirel\\", u"", {u"C:\\Tavirel\\"}},
        {u"C:\\Tavirel\\", u"C:\\Windows\\system32;C:\\Windows",
         {u"C:\\Tavirel\\", u"C:\\Windows\\system32\\", u"C:\\Windows\\"}},
        {u"C:\\Tavirel\\", u"\"C:\\Program Files\\Deno\";D:\\bin\\;;  ;",
         {u"C:\\Tavirel\\", u"C:\\Program Files\\Deno\\", u"D:\\bin\\"}},
        {u"C:\\Tavirel\\", u"c:/tools/deno", {u"C:\\Tavirel\\", u"c:/tools/deno\\"}},
        {u"C:\\Tavirel\\", u"\\\\server\\share\\bin;\\\\?\\C:\\deno",
         {u"C:\\Tavirel\\", u"\\\\server\\share\\bin\\", u"\\\\?\\C:\\deno\\"}},
        // The current directory, whatever way PATH names it, is not searched.
        {u"C:\\Tavirel\\", u".;.\\bin;bin;..\\x;\\rooted;C:relative;\"\";C:\\ok",
         {u"C:\\Tavirel\\", u"C:\\ok\\"}},
        {u"C:\\Tavirel\\", u"C:\\ok ", {u"C:\\Tavirel\\", u"C:\\ok\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchFolders(c.app, c.path), c.folders);
}

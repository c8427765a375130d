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

TEST(SearchFolders, ProgramsAreTriedWithEachExtensionOfPathext) {
    struct Case {
        std::u16string_view pathext;
        std::vector<std::u16string> extensions;
    } const cases[] = {
        {u".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
         {u".COM", u".EXE", u".BAT", u".CMD", u".VBS", u".VBE", u".JS", u".JSE", u".WSF", u".WSH", u".MSC"}},
        {u".exe;.cmd", {u".exe", u".cmd"}},
        {u" .EXE ; ;.CMD;", {u".EXE", u".CMD"}},
        // Not extensions: left out, so no other name is made of them.
        {u"EXE;.;..\\x;.a.b;.c/d;.CMD", {u".CMD"}},
        {u"", {u".COM", u".EXE", u".BAT", u".CMD"}},
        {u";;", {u".COM", u".EXE", u".BAT", u".CMD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramExtensions(c.pathext), c.extensions);
}

TEST(SearchFolders, TheDriveOfAFolderIsItsLetterAndNeverAShare) {
    struct Case {
        std::u16string_view folder, root;
    } const cases[] = {
        {u"C:\\Windows\\", u"C:\\"},
        {u"d:/tools/", u"d:\\"},
        {u"\\\\?\\E:\\deno\\", u"E:\\"},
        {u"\\\\server\\share\\bin\\", u""},
        {u"\\\\?\\UNC\\server\\share\\", u""},
        {u"\\\\.\\pipe\\x\\", u""},
        {u"C:relative", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(DriveRoot(c.folder), c.root) << std::string(c.folder.begin(), c.folder.end());
}

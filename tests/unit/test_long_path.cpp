#include "platform/long_path.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

TEST(LongPath, FullPathsGetTheExtendedFormAndNothingElseDoes) {
    struct Case {
        std::u16string_view path;
        std::u16string_view extended;
    };
    const Case cases[] = {
        {u"C:\\Músicas\\a.mp3", u"\\\\?\\C:\\Músicas\\a.mp3"},
        {u"d:/pasta/b.mp4", u"\\\\?\\d:\\pasta\\b.mp4"},
        {u"C:\\", u"\\\\?\\C:\\"},
        {u"\\\\server\\share\\v.mp4", u"\\\\?\\UNC\\server\\share\\v.mp4"},
        {u"//server/share/v.mp4", u"\\\\?\\UNC\\server\\share\\v.mp4"},
        // Already extended or a device: as they are.
        {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
        {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share"},
        {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
        {u"\\??\\C:\\x", u"\\??\\C:\\x"},
        // Not full: a prefix would change what they name.
        {u"download.mp4", u"download.mp4"},
        {u"pasta\\a.mp4", u"pasta\\a.mp4"},
        {u"..\\a.mp4", u"..\\a.mp4"},
        {u"\\sem unidade\\a.mp4", u"\\sem unidade\\a.mp4"},
        {u"C:relativo.mp4", u"C:relativo.mp4"},
        {u"\\\\", u"\\\\"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtendedPath(c.path), c.extended) << std::string(c.path.begin(), c.path.end());
}

TEST(LongPath, OnlyLongPathsChangeForm) {
    const std::u16string folder = u"C:\\" + std::u16string(kLongPathFrom - 4, u'p') + u"\\";
    ASSERT_EQ(folder.size(), kLongPathFrom);
    EXPECT_EQ(LongPathForm(folder), u"\\\\?\\" + folder);
    const std::u16string shorter = folder.substr(0, folder.size() - 2) + u"\\";
    EXPECT_EQ(LongPathForm(shorter), shorter);
    const std::u16string share = u"\\\\s\\h\\" + std::u16string(kLongPathFrom, u'x');
    EXPECT_EQ(LongPathForm(share), u"\\\\?\\UNC\\s\\h\\" + std::u16string(kLongPathFrom, u'x'));
    const std::u16string relative(kLongPathFrom + 10, u'r');
    EXPECT_EQ(LongPathForm(relative), relative);
}

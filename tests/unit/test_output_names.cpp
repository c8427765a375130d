#include "workflow/command_line.hpp"
#include "workflow/output_names.hpp"
#include "workflow/tools.hpp"

#include <gtest/gtest.h>

using namespace tavirel;

TEST(OutputNames, WorkFolderNameIsThePrefixAndEightHexDigits) {
    EXPECT_EQ(WorkFolderName(0), u".tavirel-00000000");
    EXPECT_EQ(WorkFolderName(0xabcd), u".tavirel-0000abcd");
    EXPECT_EQ(WorkFolderName(0xFFFFFFFFu), u".tavirel-ffffffff");
    EXPECT_EQ(WorkFolderName(0x12345678).rfind(kWorkFolderPrefix, 0), 0u);
}

TEST(OutputNames, AKeptFolderIsVisibleAndNoLongerAWorkFolder) {
    EXPECT_EQ(KeptFolderName(WorkFolderName(0x0badf00d)), u"Tavirel-0badf00d");
    EXPECT_NE(KeptFolderName(WorkFolderName(1)).rfind(kWorkFolderPrefix, 0), 0u);
}

TEST(OutputNames, WorkFileIsAFixedAsciiNameWithThePresetsExtension) {
    for (int index : {0, 1}) {
        const auto preset = PresetForIndex(index);
        ASSERT_TRUE(preset);
        EXPECT_EQ(WorkFileName(preset->extension), u"download." + preset->extension);
    }
}

TEST(OutputNames, NextNamesGoBeforeTheExtension) {
    struct Case {
        std::u16string_view path;
        unsigned number;
        std::u16string_view out;
    };
    const Case cases[] = {
        {u"C:\\d\\nome.mp4", 1, u"C:\\d\\nome (1).mp4"},
        {u"C:\\d\\nome.mp4", 12, u"C:\\d\\nome (12).mp4"},
        {u"C:\\d\\a.b.c.mp3", 2, u"C:\\d\\a.b.c (2).mp3"},
        {u"C:\\pasta.x\\sem extensão", 1, u"C:\\pasta.x\\sem extensão (1)"},  // a dot in the folder only
        {u"C:\\d\\.mp4", 1, u"C:\\d\\.mp4 (1)"},
        {u"C:/d/barra.mp4", 3, u"C:/d/barra (3).mp4"},
        {u"nome.mp4", 1, u"nome (1).mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedName(c.path, c.number), c.out);
}

TEST(OutputNames, OutputInTheWorkFolderIsEscapedInItsFolderPart) {
    const auto preset = PresetForIndex(0);
    ASSERT_TRUE(preset);
    const std::u16string output = u"C:\\Saídas 100%\\" + WorkFolderName(0xabcd) + u"\\" + WorkFileName(u"mp4");
    EXPECT_EQ(BuildCommandLine(u"C:\\T\\yt-dlp.exe", preset->options, output, u"x"),
              u"\"C:\\T\\yt-dlp.exe\" -f \"bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]\" "
              u"--merge-output-format mp4 --no-playlist --playlist-items 1 --ffmpeg-location . "
              u"-o \"C:\\Saídas 100%%\\.tavirel-0000abcd\\download.mp4\" -- \"x\"");
}

#include "workflow/tools.hpp"

#include <gtest/gtest.h>

using namespace tavirel;

TEST(Presets, VideoAndAudioAsListed) {
    const auto video = PresetForIndex(0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->options, (std::vector<std::u16string>{
                                  u"-f", u"bestvideo[ext=mp4]+bestaudio[ext=m4a]/best[ext=mp4]",
                                  u"--merge-output-format", u"mp4"}));
    EXPECT_EQ(video->extension, u"mp4");

    const auto audio = PresetForIndex(1);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->options, (std::vector<std::u16string>{u"-x", u"--audio-format", u"mp3",
                                                           u"--audio-quality", u"0"}));
    EXPECT_EQ(audio->extension, u"mp3");
}

TEST(Presets, NoOtherIndexHasOne) {
    for (int index : {-1, 2, 3, -2147483647 - 1, 2147483647}) {
        EXPECT_FALSE(PresetForIndex(index)) << index;
    }
}

TEST(Presets, ToolPathIsFolderPlusFileName) {
    EXPECT_EQ(ToolPath(u"C:\\Program Files\\Tavirel\\"), u"C:\\Program Files\\Tavirel\\yt-dlp.exe");
}

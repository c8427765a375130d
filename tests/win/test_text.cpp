// UTF-8 <-> UTF-16 at the edge: round trips, and a text too long for the system's int counts
// is an error instead of being cut short.
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

TEST(Text, RoundTripsThroughUtf8) {
    for (const std::u16string s : {u"", u"a", u"Vídeo 100% de ação", u"\U0001F3B5 música"}) {
        EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(s)), s);
    }
    EXPECT_EQ(platform::ToUtf8(u"ção"), "\xC3\xA7\xC3\xA3o");
}

TEST(Text, ATextLongerThanTheSystemCanCountIsAnError) {
    // 2^32 + 3 units: narrowed to int it would read as 3. Only the first 3 are ever there;
    // the length is refused before anything is read.
    constexpr std::size_t kTooLong = (std::size_t{1} << 32) + 3;
    EXPECT_THROW((void)platform::FromUtf8(std::string_view("abc", kTooLong)), std::length_error);
    EXPECT_THROW((void)platform::ToUtf8(std::u16string_view(u"abc", kTooLong)), std::length_error);
}

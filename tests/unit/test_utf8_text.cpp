#include "workflow/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tavirel;

TEST(Utf8Text, ValidPrefixPendingStartAndInvalidBytes) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t valid, pending;
    } cases[] = {
        {"ASCII", "abc", 3, 0},
        {"two, three and four bytes", "\xC3\xA7\xE6\x97\xA5\xF0\x9F\x8E\xB5", 9, 0},
        {"cut after a lead byte", "a\xF0", 1, 1},
        {"cut inside four bytes", "a\xF0\x9F\x8E", 1, 3},
        {"cut inside three bytes", "\xE6\x97", 0, 2},
        {"cp1252 c-cedilla before a vowel", "a\xE7\xE3o", 1, 0},
        {"lone continuation byte", "x\x80y", 1, 0},
        {"overlong two bytes", "\xC0\xAF", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"F5 is never a lead", "\xF5\x80", 0, 0},
        {"a cut-off start that already fails", "\xE0\x80", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Split split = SplitUtf8(c.bytes);
        EXPECT_EQ(split.valid, c.valid);
        EXPECT_EQ(split.pending, c.pending);
        EXPECT_EQ(split.Invalid(c.bytes.size()), c.valid + c.pending < c.bytes.size());
    }
}

TEST(Utf8Text, ValidBytesBecomeUtf16WithSurrogatePairsAboveTheBasicPlane) {
    std::u16string text;
    AppendUtf8AsUtf16("Can\xC3\xA7\xC3\xA3o \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\xB5", text);
    EXPECT_EQ(text, u"Canção 日本語 🎵");
    AppendUtf8AsUtf16("\xF4\x8F\xBF\xBF", text);
    EXPECT_EQ(text.substr(text.size() - 2), u"\U0010FFFF");
}

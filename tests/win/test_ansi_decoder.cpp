// Decoding the tool's output from an ANSI code page when a read ends inside a character.
#include <windows.h>

#include "workflow/ansi_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavirel::AnsiDecoder;

namespace {

std::u16string Whole(unsigned codePage, std::string_view bytes) {
    std::wstring text(bytes.size() + 1, L'\0');
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                      static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(n));
    return std::u16string(text.begin(), text.end());
}

std::u16string InPieces(unsigned codePage, std::string_view bytes, const std::vector<std::size_t>& cuts) {
    AnsiDecoder decoder(codePage);
    std::u16string text;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        text += decoder.Decode(bytes.substr(at, cut - at));
        at = cut;
    }
    text += decoder.Decode(bytes.substr(at));
    text += decoder.Finish();
    return text;
}

struct Sample {
    unsigned codePage;
    std::string bytes;
    std::u16string text;
};

}  // namespace

TEST(AnsiDecoder, ACharacterSplitBetweenReadsIsDecodedWhole) {
    const Sample samples[] = {
        // Shift-JIS: "＝" is 81 81 (its trail byte is also a lead byte), "表" ends in a backslash
        // byte (95 5C), half-width katakana "ｱ" is one byte (B1).
        {932, "a\x81\x81\x81\x81" "b\x95\x5C\xB1\x82\xA0" "100%\r\n", u"a\uFF1D\uFF1Db\u8868\uFF71\u3042100%\r\n"},
        // GBK
        {936, "\xD6\xD0\xCE\xC4 x\xB0\xA1", u"\u4E2D\u6587 x\u554A"},
        // UTF-8 as the ANSI code page: sequences of two, three and four bytes.
        {CP_UTF8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", u"a\u00E9\u20AC\U0001F600z"},
        // The usual Western code page: every byte is a character.
        {1252, "caf\xE9 \x80 \x81\x9D\xFF", Whole(1252, "caf\xE9 \x80 \x81\x9D\xFF")},
    };
    for (const auto& s : samples) {
        ASSERT_EQ(Whole(s.codePage, s.bytes), s.text) << "code page " << s.codePage << " not available";
        for (std::size_t cut = 0; cut <= s.bytes.size(); ++cut) {
            EXPECT_EQ(InPieces(s.codePage, s.bytes, {cut}), s.text) << "code page " << s.codePage << ", cut at " << cut;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < s.bytes.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(InPieces(s.codePage, s.bytes, everyByte), s.text) << "code page " << s.codePage << ", byte by byte";
    }
}

TEST(AnsiDecoder, OnlyTheIncompleteCharacterIsHeldBack) {
    AnsiDecoder decoder(932);
    EXPECT_EQ(decoder.Decode("12%\x82"), u"12%");  // the percentage is not delayed by the held lead byte
    EXPECT_EQ(decoder.Decode("\xA0."), u"\u3042.");
}

TEST(AnsiDecoder, AnOutputEndingInsideACharacterStillShowsIt) {
    AnsiDecoder decoder(932);
    EXPECT_EQ(decoder.Decode("x\x82"), u"x");
    EXPECT_EQ(decoder.Finish(), Whole(932, "\x82"));
    EXPECT_FALSE(Whole(932, "\x82").empty());
    EXPECT_EQ(decoder.Finish(), u"");
}

TEST(AnsiDecoder, TheDefaultIsTheSystemsAnsiCodePage) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    AnsiDecoder decoder;
    std::u16string text = decoder.Decode(all);
    text += decoder.Finish();
    EXPECT_EQ(text, Whole(CP_ACP, all));
    EXPECT_EQ(AnsiDecoder().Decode(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(ToolOutputDecoder, UnicodeCutAnywhereBetweenReadsIsDecodedWhole) {
    const std::string bytes = "Can\xC3\xA7\xC3\xA3o \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\xB5\r\n";
    const std::u16string text = u"Canção 日本語 🎵\r\n";
    for (std::size_t a = 0; a <= bytes.size(); ++a) {
        for (std::size_t b = a; b <= bytes.size(); ++b) {
            tavirel::ToolOutputDecoder decoder(1252);
            std::u16string out = decoder.Decode(std::string_view(bytes).substr(0, a));
            out += decoder.Decode(std::string_view(bytes).substr(a, b - a));
            out += decoder.Decode(std::string_view(bytes).substr(b));
            out += decoder.Finish();
            EXPECT_EQ(out, text) << "cut at " << a << " and " << b;
            EXPECT_FALSE(decoder.FellBack());
        }
    }
}

TEST(ToolOutputDecoder, BytesThatCannotBeUtf8SwitchTheRestOfTheRunToTheAnsiCodePage) {
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::u16string text;
    } cases[] = {
        {"cp1252 c-cedilla", {"\xE7\r\n"}, u"ç\r\n"},
        {"valid UTF-8 before stays UTF-8", {"\xC3\xA7 a\xE7\xE3o"}, u"ç ação"},
        {"UTF-8 after is read as cp1252", {"a\xE7", "\xC3\xA7"}, u"açÃ§"},
        // A lead byte held back at the end of a read, then a byte that cannot follow it.
        {"held lead byte, then no continuation", {"a\xE7", "o"}, u"aço"},
        {"output ends inside a sequence", {"x\xE6\x97"}, u"xæ—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tavirel::ToolOutputDecoder decoder(1252);
        std::u16string out;
        for (const auto& r : c.reads) out += decoder.Decode(r);
        out += decoder.Finish();
        EXPECT_EQ(out, c.text);
        EXPECT_TRUE(decoder.FellBack());
    }
}

TEST(ToolOutputDecoder, TheFallbackKeepsADoubleByteCodePagesCharacterCutBetweenReads) {
    // Shift-JIS "あ" is 82 A0: 82 alone is no UTF-8, and A0 comes with the next read.
    tavirel::ToolOutputDecoder decoder(932);
    EXPECT_EQ(decoder.Decode("12%\x82"), u"12%");
    EXPECT_EQ(decoder.Decode("\xA0."), u"\u3042.");
    EXPECT_TRUE(decoder.FellBack());
}

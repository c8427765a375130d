#include "workflow/console_log.hpp"
#include "tests/unit/console_model.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using tavirel::ConsoleLog;

namespace {

// A log that applies the edits as an edit control would, and remembers their sizes.
struct LogModel : tavirel::RunSink {
    std::u16string text;
    std::vector<std::size_t> edits;  // size of each replacement text
    void ReplaceLogTail(std::size_t from, std::u16string_view t) override {
        ASSERT_LE(from, text.size());
        text.resize(from);
        text += t;
        edits.push_back(t.size());
    }
    void SetProgress(int) override {}
    void SetBusy() override {}
};

std::u16string Reference(std::u16string_view output) { return tavirel::test::ConsoleModel(output); }

std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        if (c == u'\r') out += "\\r";
        else if (c == u'\n') out += "\\n";
        else if (c == u'\0') out += "\\0";
        else out += static_cast<char>(c < 0x80 ? c : '?');
    }
    return out;
}

struct Case {
    std::vector<std::u16string_view> writes;
    std::u16string_view log;
};

}  // namespace

TEST(ConsoleLog, RendersLikeAConsole) {
    using namespace std::string_view_literals;
    const Case cases[] = {
        {{u"abc"}, u"abc"},
        {{u"a\nb"}, u"a\r\nb"},                                // a bare LF breaks the line
        {{u"abc\rX"}, u"Xbc"},                                 // CR returns; the next text overwrites
        {{u"abc\r\ndef"}, u"abc\r\ndef"},
        {{u"abc\r", u"\ndef"}, u"abc\r\ndef"},                 // CR LF split between two reads
        {{u"abc\r", u"\r", u"\n"}, u"abc\r\n"},
        {{u"a\0b\0\0c"sv}, u"abc"},                            // NUL hides nothing after it
        {{u"\0"sv, u"x"}, u"x"},
        {{u"progress 10%\rprogress 9%\n"}, u"progress 9%%\r\n"},  // as a console shows it
        {{u"\n"}, u"\r\n"},
        {{u"line\n\n"}, u"line\r\n\r\n"},
        {{u"\rabc"}, u"abc"},
        {{u"[download]   1.0% of 10MiB\r[download]  55.5% of 10MiB\r",
          u"[download] 100% of 10MiB  \n[Merger] Merging\n"},
         u"[download] 100% of 10MiB  \r\n[Merger] Merging\r\n"},
        {{u"one\ntwo\rTW", u"O\nthree"}, u"one\r\nTWO\r\nthree"},
        {{u"caf\u00e9 \u00bd\r\u20ac"}, u"\u20acaf\u00e9 \u00bd"},
        {{}, u""},
        {{u""}, u""},
    };
    for (const auto& c : cases) {
        ConsoleLog console;
        LogModel log;
        std::u16string all;
        for (auto w : c.writes) {
            console.Write(w);
            console.Flush(log);
            all += w;
        }
        EXPECT_EQ(log.text, c.log) << Narrow(all);
        EXPECT_EQ(console.Length(), c.log.size()) << Narrow(all);
        EXPECT_EQ(Reference(all), c.log) << "reference disagrees on " << Narrow(all);
    }
}

TEST(ConsoleLog, AnySplitAndAnyFlushPointGiveTheSameLog) {
    using namespace std::string_view_literals;
    std::mt19937 rng(3);
    const std::u16string_view alphabet = u"ab\r\n\0 5%\u00e9"sv;
    for (int round = 0; round < 400; ++round) {
        std::u16string output;
        std::uniform_int_distribution<int> length(0, 60);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size());  // alphabet.size() = "sticky" CR LF
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = pick(rng);
            if (k == alphabet.size()) output += u"\r\n";
            else output += alphabet[k];
        }
        ConsoleLog console;
        LogModel log;
        std::size_t at = 0;
        while (at < output.size()) {
            const std::size_t step = std::uniform_int_distribution<std::size_t>(1, 7)(rng);
            const std::size_t take = std::min(step, output.size() - at);
            console.Write(std::u16string_view(output).substr(at, take));
            at += take;
            if (rng() % 3 == 0) console.Flush(log);
        }
        console.Flush(log);
        ASSERT_EQ(log.text, Reference(output)) << Narrow(output);
    }
}

TEST(ConsoleLog, ACarriageReturnAtTheEndOfEveryReadKeepsEveryLine) {
    // The same text split right after every CR, so each CR ends a read and each LF starts one.
    const std::u16string output = u"first\r\nsecond\r\n\r\nthird\r\n";
    for (std::size_t split = 0; split <= output.size(); ++split) {
        ConsoleLog console;
        LogModel log;
        console.Write(std::u16string_view(output).substr(0, split));
        console.Flush(log);
        console.Write(std::u16string_view(output).substr(split));
        console.Flush(log);
        EXPECT_EQ(log.text, u"first\r\nsecond\r\n\r\nthird\r\n") << split;
    }
}

TEST(ConsoleLog, EditsCarryOnlyWhatChangedHoweverLongTheLogIs) {
    ConsoleLog console;
    LogModel log;
    const std::u16string line(78, u'x');
    for (int i = 0; i < 20'000; ++i) {
        console.Write(line + u"\n");
        console.Flush(log);
    }
    ASSERT_EQ(log.text.size(), 20'000u * 80u);
    log.edits.clear();

    console.Write(u"[download]  10.0%\r");
    console.Flush(log);
    console.Write(u"[download]  20.0%\r");
    console.Flush(log);
    console.Write(u"[download]  20.0%\r");  // the same update again changes nothing
    console.Flush(log);
    console.Write(u"[download] 100.0%\n");
    console.Flush(log);
    console.Write(u"done");
    console.Flush(log);
    EXPECT_EQ(log.edits, (std::vector<std::size_t>{17, 5, 17 - 11 + 2, 4}));
    EXPECT_EQ(log.text.substr(20'000u * 80u), u"[download] 100.0%\r\ndone");
}

TEST(ConsoleLog, OneFlushCoversManyWrites) {
    ConsoleLog console;
    LogModel log;
    console.Write(u"kept\n");
    console.Flush(log);
    for (int i = 0; i < 50; ++i) console.Write(u"\rstep " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    console.Write(u"\nnext");
    console.Flush(log);
    EXPECT_EQ(log.edits.size(), 2u);
    EXPECT_EQ(log.text, u"kept\r\nstep 9\r\nnext");
}

// A second run written after the text already in the log: that text stays as it was, and the
// second run's carriage returns rewrite only its own lines.
TEST(ConsoleLog, ASecondRunAppendsAfterWhatTheLogHolds) {
    LogModel model;
    model.text = u"ERROR: Requested format is not available\r\n--- Atualizando o yt-dlp ---\r\n";
    const std::u16string before = model.text;
    tavirel::AppendingSink appended(model, model.text.size());
    ConsoleLog log;
    log.Write(u"Updating to 2025.12.08\r");
    log.Flush(appended);
    log.Write(u"[update] 50%\rUpdated yt-dlp\n");
    log.Flush(appended);
    EXPECT_EQ(model.text, before + u"Updated yt-dlp25.12.08\r\n") << Narrow(model.text);
}

// What the next flush would hand over, so that a caller can flush before it grows too large.
TEST(ConsoleLog, PendingLengthIsTheSizeOfTheNextEdit) {
    ConsoleLog console;
    LogModel log;
    EXPECT_EQ(console.PendingLength(), 0u);
    const struct {
        std::u16string_view write;
    } cases[] = {{u"first line\n"}, {u"\r[download]  1.0%"}, {u"\r[download]  2.0%"}, {u"\r[download] 10.0%\nnext"},
                 {u"\rsame"}, {u"\n"}};
    for (const auto& c : cases) {
        console.Write(c.write);
        const std::size_t pending = console.PendingLength();
        console.Flush(log);
        ASSERT_FALSE(log.edits.empty());
        EXPECT_EQ(log.edits.back(), pending) << Narrow(c.write);
        EXPECT_EQ(console.PendingLength(), 0u);
    }
    console.Write(u"same");
    console.Flush(log);
    console.Write(u"\rsame");  // the line overwritten with what it holds: nothing to hand over
    EXPECT_EQ(console.PendingLength(), 0u);
}

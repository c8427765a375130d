#include "workflow/progress.hpp"

#include <gtest/gtest.h>

#include <string>

using tavirel::ExtrairPorcentagem;

namespace {

struct Case {
    std::u16string_view chunk;
    int expected;
};

}  // namespace

TEST(Progress, ExtractsTheFirstPercentage) {
    const Case cases[] = {
        {u"  45.3% of", 45},
        {u"100%", 100},
        {u" 100.0%", 100},
        {u" 4,7%", 4},
        {u" 5%", 5},
        {u"5%", 5},                 // sign at position 2: nothing read before the start
        {u"%", -1},                 // sign at position 1
        {u"abc%", -1},
        {u"no percent here", -1},
        {u"", -1},
        {u"1234567%", 34567},       // only five characters before the sign
        {u"1a2%", 12},              // skipped characters do not separate digits
        {u"x 12.5 %", 12},          // the space next to the sign is skipped while nothing is collected
        {u".5%", -1},
        {u"1,234.5%", 234},
        {u"1,2.3%", -1},            // "1,2" is no integer
        {u"10% then 90%", 10},
        {u"[download]  12.0% of ~ 10.00MiB at 1.00MiB/s ETA 00:09\r", 12},
        {u"9 99.9%", 99},           // a space after collected digits stops the scan
        {u"99999%", 99999},
        {u"\u0663\u0664%", -1},     // only ASCII digits count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtrairPorcentagem(c.chunk), c.expected)
            << std::string(c.chunk.begin(), c.chunk.end());
    }
}

TEST(Progress, NeverReadsOutsideTheChunk) {
    // A view into a larger buffer: digits before the view's start must not be seen.
    const std::u16string buffer = u"12345%";
    EXPECT_EQ(ExtrairPorcentagem(std::u16string_view(buffer).substr(3)), 45);
}

#include "workflow/child_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavirel;

namespace {

std::u16string Block(const std::vector<std::u16string>& entries) {
    std::u16string block;
    for (const auto& e : entries) block += e + u'\0';
    if (entries.empty()) block += u'\0';
    return block + u'\0';
}

}  // namespace

TEST(ChildEnvironment, OverridesReplaceTheirNameWhateverItsCaseAndEverythingIsSortedAsTheSystemSortsIt) {
    const struct {
        const char* name;
        std::vector<std::u16string> current;
        EnvironmentOverrides overrides;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"inherited and added",
         {u"=C:=C:\\Users", u"Path=C:\\Windows", u"TEMP=C:\\Temp"},
         {{u"PYTHONIOENCODING", u"utf-8"}},
         {u"=C:=C:\\Users", u"Path=C:\\Windows", u"PYTHONIOENCODING=utf-8", u"TEMP=C:\\Temp"}},
        {"replaced, case ignored",
         {u"pythonioencoding=cp1252", u"Temp=C:\\Old", u"TMP=C:\\Old"},
         {{u"PYTHONIOENCODING", u"utf-8"}, {u"TEMP", u"C:\\New"}, {u"TMP", u"C:\\New"}},
         {u"PYTHONIOENCODING=utf-8", u"TEMP=C:\\New", u"TMP=C:\\New"}},
        // Upper-case forms: '_' (0x5F) comes after every letter, so "A_B" sorts after "AB"; with
        // lower-case forms it would come before.
        {"upper-case order",
         {u"a_b=1", u"ab=2", u"A=3", u"windir=C:\\Windows"},
         {},
         {u"A=3", u"ab=2", u"a_b=1", u"windir=C:\\Windows"}},
        {"a value with '=' keeps it", {u"X=a=b"}, {{u"Y", u"c=d"}}, {u"X=a=b", u"Y=c=d"}},
        {"empty environment", {}, {{u"TMP", u"C:\\T"}}, {u"TMP=C:\\T"}},
        {"nothing at all", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChildEnvironment(Block(c.current), c.overrides), Block(c.expected));
    }
}

TEST(ChildEnvironment, TheBlockEndsAtItsFirstEmptyString) {
    const std::u16string current = std::u16string(u"A=1\0\0B=2\0\0", 10);
    EXPECT_EQ(ChildEnvironment(current, {}), Block({u"A=1"}));
    // Without its closing NULs (a view cut short) the last string still counts.
    EXPECT_EQ(ChildEnvironment(u"A=1", {}), Block({u"A=1"}));
}

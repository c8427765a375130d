#include "platform/layout.hpp"
#include "platform/style_scheme.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace tavirel::layout;

namespace {

std::string SourceFile(const char* relative) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / relative;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr std::string_view kSmallForm =
    "\xEF\xBB\xBF"  // a byte-order mark is fine
    "object F: TF  // comment after a header\r\n"
    "  Caption = 'it''s V\xC3\xAD" "deo \xF0\x9F\x98\x80'\r\n"
    "  ClientWidth = 540\n"
    "  Font.Height = -12\n"
    "  Font.Style = []\n"
    "  Position = poDesktopCenter\n"
    "  object B: TButton\n"
    "    Anchors = [akLeft, akTop]\n"
    "    Items.Strings = (\n"
    "      'one'\n"
    "      '')\n"
    "  end\n"
    "end\n";

}  // namespace

TEST(Layout, ReadsObjectsPropertiesAndEveryKindOfValue) {
    const Object root = ParseLayout(kSmallForm);
    EXPECT_EQ(root.name, u"F");
    EXPECT_EQ(root.className, u"TF");
    EXPECT_EQ(root.line, 1);
    ASSERT_EQ(root.properties.size(), 5u);

    const Property* caption = root.Find(u"caption");  // names ignore ASCII case
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->value.kind, Value::Kind::String);
    EXPECT_EQ(caption->value.text, u"it's V\u00EDdeo \U0001F600");
    EXPECT_EQ(caption->line, 2);

    EXPECT_EQ(root.Find(u"ClientWidth")->value.integer, 540);
    EXPECT_EQ(root.Find(u"Font.Height")->value.integer, -12);
    EXPECT_EQ(root.Find(u"Font.Style")->value.kind, Value::Kind::Set);
    EXPECT_TRUE(root.Find(u"Font.Style")->value.items.empty());
    EXPECT_EQ(root.Find(u"Position")->value.kind, Value::Kind::Identifier);
    EXPECT_EQ(root.Find(u"Position")->value.text, u"poDesktopCenter");
    EXPECT_EQ(root.Find(u"Missing"), nullptr);

    ASSERT_EQ(root.children.size(), 1u);
    const Object& b = root.children[0];
    EXPECT_EQ(b.line, 7);
    EXPECT_EQ(b.Find(u"Anchors")->value.items, (std::vector<std::u16string>{u"akLeft", u"akTop"}));
    const Property* items = b.Find(u"Items.Strings");
    EXPECT_EQ(items->value.kind, Value::Kind::List);
    EXPECT_EQ(items->value.items, (std::vector<std::u16string>{u"one", u""}));
    EXPECT_EQ(items->line, 9);
}

// Every malformed text is refused with the line it went wrong on and what was wrong.
TEST(Layout, MalformedTextNamesTheLine) {
    struct Case {
        std::string_view text;
        int line;
        std::string_view message;
    };
    const Case cases[] = {
        {"", 1, "expected \"object\", found the end of the text"},
        {"object F: TF\n  Left 3\nend\n", 2, "expected '=' after \"Left\", found the number 3"},
        {"object F: TF\n  Caption = 'open\nend\n", 2, "string not closed on its line"},
        {"object F: TF\n  Left = 1\n", 3, "\"end\" missing for object \"F\" from line 1"},
        {"object F: TF\nend\nend\n", 3, "text after the end of the form: \"end\""},
        {"object F: TF\n\n  Caption = 'a\xC3('\nend\n", 3, "invalid UTF-8 in a string"},
        {"object F: TF\n  Caption = '\xED\xA0\x80'\nend\n", 2, "invalid UTF-8 in a string"},      // a lone surrogate
        {"object F: TF\n  Caption = '\xC1\x81'\nend\n", 2, "invalid UTF-8 in a string"},          // overlong
        {"object F: TF\n  Caption = '\xF0\x9F\x98'", 2, "invalid UTF-8 in a string"},             // cut short
        {"object F: TF\n  Left = 2147483648\nend\n", 2, "number out of range"},
        {"object F: TF\n  Left = -\nend\n", 2, "expected a digit after '-'"},
        {"object F: TF\n  Left = 12px\nend\n", 2, "a number runs into a name"},
        {"object F: TF\n  Left = 1\n  left = 2\nend\n", 3, "property \"left\" given twice"},
        {"object F TF\nend\n", 1, "expected ':' after the object's name, found \"TF\""},
        {"object F: TF\n  Caption = \xC3\xA9\nend\n", 2, "unexpected non-ASCII character outside a string"},
        {"object F: TF\n  Caption = \"x\"\nend\n", 2, "unexpected character '\"'"},
        {"object F: TF\n  Font.Style = [a b]\nend\n", 2, "expected ',' or ']' in the set, found \"b\""},
        {"object F: TF\n  Items = (\n 'a'\n 3)\nend\n", 4, "expected a string or ')' in the list, found the number 3"},
        {"object F: TF\n  Left = ]\nend\n", 2, "expected a value for \"Left\", found ']'"},
    };
    for (const Case& c : cases) {
        try {
            (void)ParseLayout(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LayoutError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + std::string(c.message)) << c.text;
            EXPECT_EQ(e.Message().size(), std::string(e.what()).size());
        }
    }
}

TEST(Layout, DescribesTheFormWithControlsInTabOrder) {
    const FormDescription f = ReadFormLayout(
        "object Main: TMain\n"
        "  Caption = 'Hello'\n"
        "  ClientWidth = 300\n"
        "  ClientHeight = 200\n"
        "  Position = poDesktopCenter\n"
        "  Font.Name = 'Tahoma'\n"
        "  Font.Height = -11\n"
        "  OnCloseQuery = FormCloseQuery\n"
        "  object L: TLabel\n    Caption = 'l'\n  end\n"
        "  object Late: TEdit\n  end\n"
        "  object Second: TMemo\n    TabOrder = 7\n    Lines.Strings = (\n 'a'\n 'b')\n  end\n"
        "  object First: TComboBox\n    TabOrder = 2\n    ItemIndex = 1\n    Items.Strings = ('x' 'y')\n  end\n"
        "  object Go: TButton\n    Left = 1\n    Top = 2\n    Width = 3\n    Height = 4\n"
        "    OnClick = GoClick\n    Align = alBottom\n  end\n"
        "end\n");
    EXPECT_EQ(f.name, u"Main");
    EXPECT_EQ(f.className, u"TMain");
    EXPECT_EQ(f.caption, u"Hello");
    EXPECT_EQ(f.clientWidth, 300);
    EXPECT_EQ(f.clientHeight, 200);
    EXPECT_EQ(f.position, FormPosition::DesktopCenter);
    EXPECT_EQ(f.font.name, u"Tahoma");
    EXPECT_EQ(f.font.height, -11);
    EXPECT_EQ(f.onCloseQuery, u"FormCloseQuery");

    // Numbered controls by number, then unnumbered ones in layout order, then labels.
    std::vector<std::u16string> names;
    for (const auto& c : f.controls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Second", u"Late", u"Go", u"L"}));
    EXPECT_EQ(f.controls[0].tabOrder, 0);
    EXPECT_EQ(f.controls[3].tabOrder, 3);
    EXPECT_FALSE(f.controls[4].tabOrder.has_value());

    const ControlDescription* memo = f.Find(u"Second");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->kind, ControlKind::Memo);
    EXPECT_EQ(memo->text, u"a\r\nb");
    EXPECT_EQ(f.Find(u"First")->itemIndex, 1);
    EXPECT_EQ(f.Find(u"First")->items.size(), 2u);
    const ControlDescription* go = f.Find(u"Go");
    EXPECT_EQ(go->bounds, (Bounds{1, 2, 3, 4}));
    EXPECT_EQ(go->onClick, u"GoClick");
    EXPECT_EQ(go->align, Align::Bottom);
    EXPECT_EQ(go->line, 25);
}

TEST(Layout, RefusesWhatTheFormLibraryCannotBuild) {
    struct Case {
        std::string_view body;  // inside "object F: TF" ... "end", from line 2
        int line;
        std::string_view message;
    };
    const Case cases[] = {
        {"  Widht = 3\n", 2, "unknown property \"Widht\" of TF"},
        {"  object B: TButton\n    Text = 'x'\n  end\n", 3, "unknown property \"Text\" of TButton"},
        {"  object L: TLabel\n    TabOrder = 0\n  end\n", 3, "unknown property \"TabOrder\" of TLabel"},
        {"  object X: TTreeView\n  end\n", 2, "unknown control class \"TTreeView\""},
        {"  object A: TEdit\n  end\n  object a: TMemo\n  end\n", 4, "the name \"a\" is used twice"},
        {"  object A: TEdit\n    TabOrder = 1\n  end\n  object B: TMemo\n    TabOrder = 1\n  end\n", 5,
         "TabOrder 1 is given to both \"A\" and \"B\""},
        {"  object C: TComboBox\n    Items.Strings = ('a')\n    ItemIndex = 1\n  end\n", 4,
         "\"ItemIndex\" 1 is past the 1 items"},
        {"  object C: TComboBox\n    ItemIndex = -2\n  end\n", 3, "\"ItemIndex\" cannot be below -1"},
        {"  Caption = 3\n", 2, "\"Caption\" takes a string in quotes"},
        {"  ClientWidth = 'wide'\n", 2, "\"ClientWidth\" takes a number"},
        {"  ClientWidth = -1\n", 2, "\"ClientWidth\" cannot be negative"},
        {"  Position = poWherever\n", 2,
         "\"Position\" cannot be poWherever (one of: poDesigned, poDesktopCenter, poScreenCenter)"},
        {"  Font.Style = [fsBold]\n", 2, "\"Font.Style\": only the plain style [] is supported"},
        {"  Font.Name = ''\n", 2, "\"Font.Name\" must have 1 to 31 characters"},
        {"  object M: TMemo\n    Lines.Strings = 'x'\n  end\n", 3,
         "\"Lines.Strings\" takes a list of strings in ( )"},
        {"  object B: TButton\n    object C: TButton\n    end\n  end\n", 3, "TButton cannot hold other controls"},
    };
    for (const Case& c : cases) {
        const std::string text = "object F: TF\n" + std::string(c.body) + "end\n";
        try {
            (void)ReadFormLayout(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LayoutError& e) {
            EXPECT_EQ(e.Line(), c.line) << text;
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + std::string(c.message)) << text;
        }
    }
}

// The layout the program ships: readable, with its controls in the window's tab order and the
// button bound to its handler.
TEST(Layout, ShippedMainFormLayoutIsReadable) {
    const std::string text = SourceFile("ui/MainForm.dfm");
    ASSERT_FALSE(text.empty());
    const FormDescription f = ReadFormLayout(text);
    EXPECT_EQ(f.className, u"TForm1");
    EXPECT_EQ(f.caption, u"Download videos YouTube");
    std::vector<std::u16string> names;
    for (const auto& c : f.controls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"EditURL", u"ComboBoxFormat", u"MemoLog", u"BtnDownload",
                                                  u"ProgressBarDownload", u"Label1", u"Label2", u"Label3"}));
    EXPECT_EQ(f.Find(u"BtnDownload")->onClick, u"BtnDownloadClick");
    EXPECT_EQ(f.Find(u"ComboBoxFormat")->items,
              (std::vector<std::u16string>{u"V\u00EDdeo (MP4)", u"\u00C1udio (MP3)"}));
}

TEST(StyleScheme, ShippedStylesAreReadable) {
    const struct {
        const char* file;
        std::u16string_view name;
    } styles[] = {
        {"app/styles/carbon.style", u"Carbon"},
        {"app/styles/cobalt_xemedia.style", u"Cobalt XEMedia"},
        {"app/styles/glossy.style", u"Glossy"},
    };
    for (const auto& s : styles) {
        const auto scheme = tavirel::style::ParseScheme(SourceFile(s.file));
        EXPECT_EQ(scheme.name, s.name);
        EXPECT_TRUE(scheme.dark) << s.file;
    }
    const auto carbon = tavirel::style::ParseScheme(SourceFile("app/styles/carbon.style"));
    EXPECT_EQ(carbon.window, 0x2B2B2Bu);
    EXPECT_EQ(carbon.progressBar, 0x3C8DDEu);
    EXPECT_TRUE(tavirel::style::SameStyleName(u"carbon", u"Carbon"));
    EXPECT_FALSE(tavirel::style::SameStyleName(u"Carbo", u"Carbon"));
}

TEST(StyleScheme, MalformedSchemeNamesTheLine) {
    const std::string full = SourceFile("app/styles/carbon.style");
    struct Case {
        std::string text;
        int line;
        std::string_view message;
    };
    const Case cases[] = {
        {full + "window: #000000\n", 15, "window is given twice"},
        {full + "shadow: #000000\n", 15, "unknown key \"shadow\""},
        {full + "no colon here\n", 15, "expected \"key: value\""},
        {"# only\nname: X\ndark: maybe\n", 3, "dark: expected yes or no"},
        {"name: X\nwindow: 2B2B2B\n", 2, "window: expected a colour as #RRGGBB"},
        {"name: X\nwindow: #2B2B2G\n", 2, "window: expected a colour as #RRGGBB"},
        {"name: X\ndark: no\n", 2,
         "missing: window, text, edit, edit-text, button, button-hot, button-pressed, button-text, border, "
         "progress-bar, progress-back"},
    };
    for (const Case& c : cases) {
        try {
            (void)tavirel::style::ParseScheme(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const tavirel::style::SchemeError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + std::string(c.message));
        }
    }
}

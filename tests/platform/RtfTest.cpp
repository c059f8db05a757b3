#include "platform/Rtf.h"

#include <gtest/gtest.h>

namespace {

using platform::AttributedString;
using platform::Color;
using platform::TextAttributes;

TextAttributes font(const std::string& name, double size) {
    TextAttributes a;
    a.fontName = name;
    a.fontSize = size;
    return a;
}

// Notes as they are written: several fonts and sizes, bold and italic,
// colours of 8-bit components, scripts and offsets, paragraphs, tabs, text
// outside ASCII (two and four bytes of UTF-8) and RTF's own special characters.
AttributedString styledNotes() {
    AttributedString s;
    TextAttributes title = font("Helvetica", 14);
    title.bold = true;
    s.append("Rietveld fit of Fe\xE2\x82\x83O\xE2\x82\x84 {spinel}\n", title);
    TextAttributes body = font("Helvetica", 12);
    s.append("Cell a = 8.396 \xC3\x85, ", body);
    TextAttributes italic = body;
    italic.italic = true;
    italic.color = Color{204 / 255.0, 0.0, 51 / 255.0, 1.0};
    s.append("Fd-3m", italic);
    TextAttributes sup = body;
    sup.superscript = 1;
    sup.baselineOffset = 3.5;
    s.append("2+", sup);
    TextAttributes sub = body;
    sub.superscript = -1;
    sub.underline = true;
    s.append("x", sub);
    TextAttributes mono = font("M\xC3\xA9nlo \xE2\x80\x94 Mono", 10.5); // a font name outside ASCII
    s.append("\tpath C:\\data\\fe3o4.xy \xF0\x9F\x93\x88\n", mono);
    s.append("", body);
    TextAttributes systemFont = font("", 11);
    s.append("\xCE\xB1 = 90\xC2\xB0", systemFont);
    return s;
}

TEST(Rtf, StyledNotesReadBackAsWritten) {
    const AttributedString notes = styledNotes();
    const std::string rtf = platform::rtfFromAttributedString(notes);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "RTF is written in ASCII";
    std::optional<AttributedString> back = platform::attributedStringFromRtf(rtf);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), notes.string());
    EXPECT_EQ(back->runs(), notes.runs());
    EXPECT_EQ(platform::rtfFromAttributedString(*back), rtf) << "writing again gives the same bytes";
}

TEST(Rtf, AnEmptyTextIsStillRtf) {
    const std::string rtf = platform::rtfFromAttributedString(AttributedString());
    std::optional<AttributedString> back = platform::attributedStringFromRtf(rtf);
    ASSERT_TRUE(back) << "empty notes are notes";
    EXPECT_TRUE(back->empty());
    EXPECT_FALSE(platform::attributedStringFromRtf("plain text"));
    EXPECT_FALSE(platform::attributedStringFromRtf(""));
}

TEST(Rtf, ReadsRtfOfAnotherWriter) {
    // The shape of notes from a word processor: a code page, a colour table
    // with an automatic entry, skipped destinations, \'hh and \u escapes with
    // fallback characters, a backslash-newline paragraph and a nested group.
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\fcharset0 Menlo-Regular;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue255;}\n"
        "{\\*\\expandedcolortbl;;\\cssrgb\\c0\\c0\\c100000;}\n"
        "{\\info{\\author Someone}}\n"
        "\\paperw11900\\paperh16840\\margl1440\\pard\\tx566\\pardirnatural\\partightenfactor0\n"
        "\n\\f0\\fs24 \\cf0 Caf\\'e9 \\b bold\\b0  and {\\i italic \\cf2 blue}\\\n"
        "\\uc1\\u945 a\\u-10179 ?\\u-9016 ? end\\par\n"
        "{\\f1\\fs20 \\super 2\\nosupersub }}";
    std::optional<AttributedString> s = platform::attributedStringFromRtf(rtf);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->string(), "Caf\xC3\xA9 bold and italic blue\n\xCE\xB1\xF0\x9F\x93\x88 end\n2");
    EXPECT_EQ(s->attributesAt(0).fontName, "Helvetica");
    EXPECT_EQ(s->attributesAt(0).fontSize, 12.0);
    EXPECT_FALSE(s->attributesAt(0).color) << "colour 0 is the automatic colour";
    EXPECT_TRUE(s->attributesAt(6).bold);
    const std::size_t blue = s->string().find("blue");
    EXPECT_TRUE(s->attributesAt(blue).italic);
    EXPECT_EQ(s->attributesAt(blue).color, (Color{0, 0, 1, 1}));
    EXPECT_FALSE(s->attributesAt(s->string().find(" end")).italic) << "the group's style ends with it";
    const std::size_t two = s->length() - 1;
    EXPECT_EQ(s->attributesAt(two).fontName, "Menlo-Regular");
    EXPECT_EQ(s->attributesAt(two).fontSize, 10.0);
    EXPECT_EQ(s->attributesAt(two).superscript, 1);
}

TEST(Rtf, FontNamesKeepToPrintableText) {
    // Control characters in the font table, however they come (a tab byte, a
    // \u escape, a \'hh escape, DEL, a C1 control), are dropped when reading.
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Helve\ttica;\\f1\\fnil Me\\u9 ?nlo;"
                            "\\f2\\fnil Cou\\'09rier\\u127 ?;\\f3\\fnil Ti\\u133 ?mes;}\n"
                            "\\f0 a\\f1 b\\f2 c\\f3 d}";
    std::optional<AttributedString> s = platform::attributedStringFromRtf(rtf);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->string(), "abcd");
    const char* names[] = {"Helvetica", "Menlo", "Courier", "Times"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s->attributesAt(i).fontName, names[i]) << i;
    // The round trip keeps them.
    const std::string written = platform::rtfFromAttributedString(*s);
    std::optional<AttributedString> back = platform::attributedStringFromRtf(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->runs(), s->runs());

    // Names with control characters from elsewhere are written without them,
    // and read back as written.
    AttributedString made;
    made.append("x", font("Menlo\tMono\x01\n", 12));
    made.append("y", font("\x7F\xC2\x85Gill Sans", 12));
    const std::string out = platform::rtfFromAttributedString(made);
    const std::size_t table = out.find("{\\fonttbl");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(out.substr(table, out.find('}', table) + 1 - table),
              "{\\fonttbl\\f0\\fnil MenloMono;\\f1\\fnil Gill Sans;}");
    std::optional<AttributedString> again = platform::attributedStringFromRtf(out);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->attributesAt(0).fontName, "MenloMono");
    EXPECT_EQ(again->attributesAt(1).fontName, "Gill Sans");
    EXPECT_EQ(platform::rtfFromAttributedString(*again), out);
}

TEST(Rtf, MalformedInputEndsQuietly) {
    const char* cases[] = {
        "{\\rtf1 unclosed {\\b group",
        "{\\rtf1 \\'4",             // a cut hex escape
        "{\\rtf1 \\u",              // a cut Unicode escape
        "{\\rtf1 \\bin999999 abc}", // binary data longer than the input
        "{\\rtf1 \\u-10179 lone}",  // a high surrogate without its partner
        "{\\rtf1 }}}}} extra",
        "{\\rtf1 {\\colortbl\\red999;}\\cf1 x}",
    };
    for (const char* rtf : cases) EXPECT_TRUE(platform::attributedStringFromRtf(rtf)) << rtf;
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i) deep += "{\\b ";
    deep += "x";
    std::optional<AttributedString> s = platform::attributedStringFromRtf(deep);
    ASSERT_TRUE(s) << "deep nesting is no stack overflow";
}

} // namespace

/*
 * Checks ParseXml, which parses XML text held in memory into a pugixml document and fills a
 * caller's string on failure, and XmlPositionOf, which turns a byte offset into a line and column.
 * The first test reads a whole document. The second feeds broken texts and expects each message to
 * begin with a description and end with the position. Lines and columns count from 1.
 */
#include "Foundation/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlText, ParsesFromMemoryWithABomTextAndCdata)
{
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Effect Name=\"Water\">\n"
        "  <Shader><![CDATA[float4 main() : COLOR { return 1 < 2; }]]></Shader>\n"
        "  <Condition>Quality &gt; 1</Condition>\n  <Empty/>\n</Effect>";
    pugi::xml_document document;
    std::string error;
    ASSERT_TRUE(ParseXml(document, text, &error)) << error;
    const pugi::xml_node effect = document.child("Effect");
    EXPECT_STREQ(effect.attribute("Name").value(), "Water");
    // CDATA content comes back verbatim, so the "<" inside the shader text needs no escaping.
    EXPECT_STREQ(effect.child("Shader").child_value(), "float4 main() : COLOR { return 1 < 2; }");
    // Ordinary text has its entities decoded, so "&gt;" reads back as ">".
    EXPECT_STREQ(effect.child("Condition").child_value(), "Quality > 1");
    EXPECT_STREQ(effect.child("Empty").child_value(), "");
    EXPECT_FALSE(effect.child("Missing"));
}

TEST(XmlText, ErrorsGiveTheDescriptionLineAndColumn)
{
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"<A>\n  <B>\n</A>", "(line 3, column "},
        {"<A>\n<![CDATA[open", "Error parsing CDATA section (line 2, column "},
        {"", "No document element found (line 1, column 1)"},
        {std::string("<A x='1'>\xF0", 10), "(line 1, column "},
    };
    for (const Case& c : cases) {
        pugi::xml_document document;
        std::string error;
        EXPECT_FALSE(ParseXml(document, c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_GT(error.find(" (line "), 0u) << error;  // a description comes first
    }
    EXPECT_EQ(XmlPositionOf("ab\ncd\n", 4).line, 2);
    EXPECT_EQ(XmlPositionOf("ab\ncd\n", 4).column, 2);
    // An offset past the end gives the column just after the last character: "ab" yields column 3,
    // not 100.
    EXPECT_EQ(XmlPositionOf("ab", 99).column, 3);
}

}  // namespace

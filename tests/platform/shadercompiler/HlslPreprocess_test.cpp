/*
 * Tests the HLSL preprocessor. Macros passed in select and substitute code, and the output keeps
 * each source line on its own line, so later errors point at source positions. Untouched lines
 * keep their columns. Lines splits the output for line-by-line checks, and the failure cases check
 * that errors start with the file name and position.
 */
#include "platform/shadercompiler/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::shadercompiler::MacroDefinition;
using platform::shadercompiler::PreprocessHlsl;

// A text ending in a newline gives no empty last entry, and an empty text gives no lines; "a\n\nb"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(HlslPreprocess, DefinesSelectCodeAndEveryLineKeepsItsNumberAndColumns)
{
    const std::string source =
        "float a;   // one\n"
        "#ifdef EXTRA\n"
        "float  extra = SCALE;\n"
        "#endif\n"
        "/* a comment\n"
        "   over lines */\n"
        "technique  main { pass { } }\n";
    const auto with = PreprocessHlsl(source, {{"EXTRA", ""}, {"SCALE", "2.5"}}, "water.fx");
    ASSERT_TRUE(with.Succeeded()) << with.errors;
    std::vector<std::string> lines = Lines(with.text);
    ASSERT_GE(lines.size(), 7u);
    // The comment is removed, but the spaces before it stay.
    EXPECT_EQ(lines[0], "float a;   ");
    EXPECT_NE(lines[2].find("extra"), std::string::npos);
    EXPECT_NE(lines[2].find("2.5"), std::string::npos);   // a macro changed it: glslang's spacing
    EXPECT_EQ(lines[6], "technique  main { pass { } }");  // the source's own columns

    const auto without = PreprocessHlsl(source, {}, "water.fx");
    ASSERT_TRUE(without.Succeeded()) << without.errors;
    lines = Lines(without.text);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[2].find("extra"), std::string::npos);
    EXPECT_EQ(lines[6], "technique  main { pass { } }");
}

TEST(HlslPreprocess, FailuresNameTheFileAndLine)
{
    struct Case {
        const char* name;
        const char* source;
        const char* errors;
    } cases[] = {
        {"#include", "float a;\n  #  include \"other.fxh\"\n", "water.fx(2,3): error X1507: #include is not supported\n"},
        {"#error", "float a;\n#error stop here\n", nullptr},
        {"unterminated #if", "#if 1\nfloat a;\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = PreprocessHlsl(c.source, {}, "water.fx");
        EXPECT_FALSE(result.Succeeded());
        if (c.errors)
            EXPECT_EQ(result.errors, c.errors);
        else
            EXPECT_EQ(result.errors.rfind("water.fx(", 0), 0u) << result.errors;
    }
}

}  // namespace

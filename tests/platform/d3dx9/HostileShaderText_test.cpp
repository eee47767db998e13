// Effect and shader text built to make the preprocessor or the compiler run without end, take all
// memory or crash: each ends as one compile error that says where and why, through the effect
// call and the shader compile alike.

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Effect.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "support/RecordingDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Wraps the returned expression in a pixel shader named PS. The technique below compiles that same
// PS for ps_2_0, the entry and profile the plain shader compile also uses, so both paths reach the
// same code.
std::string Shader(const std::string& value) { return "float4 PS() : COLOR0 { return " + value + "; }\n"; }
const char* const kTechnique = "technique t { pass p { PixelShader = compile ps_2_0 PS(); } }\n";

// Each A<i> is (A<i-1> + A<i-1>), so A<n> expands to 2^n copies of 1.0. A2 becomes ((1.0 + 1.0) +
// (1.0 + 1.0)), and A40 becomes about 1.1 trillion copies, which only a budget can stop.
std::string Doubling(int levels)
{
    std::string text = "#define A0 1.0\n";
    for (int i = 1; i <= levels; ++i)
        text += "#define A" + std::to_string(i) + " (A" + std::to_string(i - 1) + " + A" + std::to_string(i - 1) + ")\n";
    return text;
}

// Wraps inner in levels calls of macro, opening all the parentheses first and closing them
// together: Nested("TWICE", 2, "1.0") gives TWICE(TWICE(1.0)). With a macro that repeats its
// argument, 40 levels again mean 2^40 copies.
std::string Nested(const std::string& macro, int levels, const std::string& inner)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += macro + "(";
    text += inner;
    text.append(static_cast<std::size_t>(levels), ')');
    return text;
}

// name labels failures through SCOPED_TRACE. A null expected means only the error's form is
// checked, as for the unterminated string.
struct HostileCase {
    const char* name;
    std::string head;      // before the shader
    std::string value;     // what the shader returns
    const char* expected;  // in the one error line
};

std::vector<HostileCase> HostileCases()
{
    // Two hundred #if 1 lines closed by as many #endif lines are balanced and all true, so only
    // nesting depth past the expected limit of 64 can fail.
    std::string deepIf;
    for (int i = 0; i < 200; ++i)
        deepIf += "#if 1\n";
    for (int i = 0; i < 200; ++i)
        deepIf += "#endif\n";
    std::string longLine = "static const float Long = 0";
    // 2u << 20 is 2,097,152, so " + 1" is added until one line holds over two million characters,
    // far past the 65536 expected as the limit.
    while (longLine.size() < 2u << 20)
        longLine += " + 1";
    longLine += ";\n";
    // The second case explodes inside an #if condition rather than in shader text. In the pasting
    // case, A40 only appears after CAT runs, so the expected error names CAT.
    return {
        {"doubling macros to forty levels", Doubling(40), "A40", "macro 'A40' expands beyond the preprocessor's budget"},
        {"a doubling macro in a condition", Doubling(40) + "#if A40 > 0\n#endif\n", "1", "macro 'A40'"},
        {"nested arguments of a macro that repeats its argument", "#define TWICE(x) (x + x)\n",
         Nested("TWICE", 40, "1.0"), "macro 'TWICE' expands beyond the preprocessor's budget"},
        {"repeated arguments through a second macro",
         "#define PAIR(a, b) (a + b)\n#define TWICE(x) PAIR(x, x)\n", Nested("TWICE", 40, "1.0"), "macro 'TWICE'"},
        {"a doubling macro's name made by pasting",
         Doubling(40) + "#define CAT(a, b) a##b\n", "CAT(A, 40)", "macro 'CAT'"},
        {"conditionals two hundred deep", deepIf, "1", "conditionals nested deeper than 64 levels"},
        {"a condition nested a thousand parentheses deep",
         "#if " + std::string(1000, '(') + "1" + std::string(1000, ')') + "\n#endif\n", "1",
         "expression nested deeper than 256 levels"},
        {"a line of megabytes", longLine, "1", "line longer than 65536 characters"},
        {"an unterminated string", "static const float S = \"no end;\n", "S", nullptr},
    };
}

// Exactly one error line, in the compiler's form, holding the expected text when there is one.
void ExpectOneErrorLine(const std::string& errors, const char* expected)
{
    // One newline means one line; a message without a final newline would count as zero and fail.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("): error X"), std::string::npos) << errors;
    if (expected) {
        EXPECT_NE(errors.find(expected), std::string::npos) << errors;
    }
}

class HostileShaderText : public RecordingDeviceTest {};

TEST_F(HostileShaderText, EndsAsOneCompileErrorThroughTheEffectAndTheShaderCompile)
{
    // Each case runs twice: as an effect with a technique, which must give exactly E_FAIL and no
    // effect, and as a bare shader compile, which may give any failing HRESULT.
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        const std::string effect = c.head + Shader(c.value) + kTechnique;
        ID3DXEffect* created = nullptr;
        ID3DXBuffer* effectErrors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(device, effect.data(), static_cast<UINT>(effect.size()), nullptr, nullptr, 0,
                                   nullptr, &created, &effectErrors),
                  E_FAIL);
        EXPECT_EQ(created, nullptr);
        // ASSERT rather than EXPECT, since the next line reads the buffer; a failure here ends the
        // whole loop, not only this case.
        ASSERT_NE(effectErrors, nullptr);
        ExpectOneErrorLine(static_cast<const char*>(effectErrors->GetBufferPointer()), c.expected);
        effectErrors->Release();

        const std::string shader = c.head + Shader(c.value);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* shaderErrors = nullptr;
        EXPECT_TRUE(FAILED(D3DXCompileShader(shader.data(), static_cast<UINT>(shader.size()), nullptr, nullptr, "PS",
                                             "ps_2_0", 0, &code, &shaderErrors, nullptr)));
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(shaderErrors, nullptr);
        const std::string text = static_cast<const char*>(shaderErrors->GetBufferPointer());
        // glslang may say more than one thing about the unterminated string; the budget's errors are single.
        if (c.expected) {
            ExpectOneErrorLine(text, c.expected);
        } else {
            EXPECT_NE(text.find("): error X"), std::string::npos) << text;
        }
        shaderErrors->Release();
    }
}

// The source nests TWICE 20 deep around DEEP, and the caller's define makes DEEP another 20
// levels. Each alone is 2^20 copies and together they are 2^40, so the budget has to count text
// brought in by defines.
TEST_F(HostileShaderText, DefinesOfTheCallerCountInTheBudget)
{
    const std::string effect = "#define TWICE(x) (x + x)\n" + Shader(Nested("TWICE", 20, "DEEP")) + kTechnique;
    const std::string deep = Nested("TWICE", 20, "1.0");
    // The defines array ends with a pair of nulls.
    const D3DXMACRO defines[] = {{"DEEP", deep.c_str()}, {nullptr, nullptr}};
    ID3DXEffect* created = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device, effect.data(), static_cast<UINT>(effect.size()), defines, nullptr, 0, nullptr,
                               &created, &errors),
              E_FAIL);
    ASSERT_NE(errors, nullptr);
    ExpectOneErrorLine(static_cast<const char*>(errors->GetBufferPointer()), "expands beyond the preprocessor's budget");
    errors->Release();
}

// Inputs that once crashed the compiler library, kept with the fuzz findings: the first byte picks
// the profile as the fuzz program does.
TEST_F(HostileShaderText, ShadersThatCrashedTheCompilerLibraryAreCompileErrors)
{
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"};
    const std::filesystem::path findings = std::filesystem::path(VELLMOOR_TEST_DATA_DIR) / "../fuzz/findings/hlsl_source";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file would leave no byte to pick the profile from and would make size - 1 wrap.
        ASSERT_FALSE(bytes.empty());
        // The first byte picks one of five profiles and the rest is the source: a first byte of 7
        // gives 7 % 5 = 2, so vs_3_0.
        const char* profile = kProfiles[static_cast<unsigned char>(bytes[0]) % 5];
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_TRUE(FAILED(D3DXCompileShader(bytes.data() + 1, static_cast<UINT>(bytes.size() - 1), nullptr, nullptr,
                                             "main", profile, 0, &code, &errors, nullptr)));
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("): error X"),
                  std::string::npos);
        errors->Release();
        ++seen;
    }
    // At least three files must have been compiled, so an emptied findings directory cannot pass
    // without checking anything.
    EXPECT_GE(seen, 3);
}

}  // namespace

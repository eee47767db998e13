/*
 * Tests the shader compiler, the assembler and the constant tables they return, against a
 * recording device whose register contents can be read back. The compiled and assembled bytecode
 * is handed to the device as the effect reader does, and the tests check the error text for broken
 * source: its source name, line and column, its error number and its ending. Constant-table tests
 * write matrices, vectors and arrays through handles or names and read the device registers back
 * to check layout and bounds. The file variants use a temporary directory and expect the file path
 * in place of the in-memory source name.
 */
#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "platform/system/Regex.h"
#include "support/RecordingDeviceTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using platform::system::MakeRegex;
using platform::system::RegexSearch;

namespace fs = std::filesystem;

namespace {

const char* const kVertexHlsl =
    "float4x4 WorldViewProj : register(c4);\n"
    "float4 Tint;\n"
    "struct VsOut { float4 pos : POSITION; float4 color : COLOR0; };\n"
    "VsOut main(float4 pos : POSITION) {\n"
    "    VsOut o;\n"
    "    o.pos = mul(pos, WorldViewProj);\n"
    "    o.color = Tint;\n"
    "    return o;\n"
    "}\n";

const char* const kPixelHlsl =
    "sampler Diffuse : register(s1);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Diffuse, uv); }\n";

const char* const kVertexAsm =
    "vs_1_1\n"
    "dcl_position v0\n"
    "m4x4 oPos, v0, c0\n";

const char* const kPixelAsm =
    "ps_2_0\n"
    "mov oC0, c2\n";

class D3DXShaderTest : public RecordingDeviceTest {
protected:
    static std::string Text(ID3DXBuffer* buffer)
    {
        // The buffer is read as NUL-terminated text; a null buffer, as when no errors were
        // reported, gives an empty string.
        return buffer ? std::string(static_cast<const char*>(buffer->GetBufferPointer())) : std::string();
    }

};

// What the effect reader does: compile or assemble, then hand the code to the device.
TEST_F(D3DXShaderTest, CompiledAndAssembledCodeCreatesShadersOnTheDevice)
{
    struct Case {
        const char* name;
        const char* source;
        const char* profile;  // null: assembly
        bool vertex;
    } const cases[] = {
        {"hlsl vertex", kVertexHlsl, "vs_2_0", true},
        {"hlsl pixel", kPixelHlsl, "ps_2_0", false},
        {"asm vertex", kVertexAsm, nullptr, true},
        {"asm pixel", kPixelAsm, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const UINT length = static_cast<UINT>(std::strlen(c.source));
        const HRESULT hr =
            c.profile ? D3DXCompileShader(c.source, length, nullptr, nullptr, "main", c.profile, 0, &code, &errors, nullptr)
                      : D3DXAssembleShader(c.source, length, nullptr, nullptr, 0, &code, &errors);
        ASSERT_EQ(hr, D3D_OK) << Text(errors);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(errors, nullptr);
        const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        // The version token's high word is 0xFFFE for vertex shaders, so the comparison must agree
        // with the case's vertex flag.
        EXPECT_EQ((tokens[0] & 0xFFFF0000u) == 0xFFFE0000u, c.vertex);
        if (c.vertex) {
            IDirect3DVertexShader9* shader = nullptr;
            ASSERT_EQ(device->CreateVertexShader(tokens, &shader), D3D_OK);
            shader->Release();
        } else {
            IDirect3DPixelShader9* shader = nullptr;
            ASSERT_EQ(device->CreatePixelShader(tokens, &shader), D3D_OK);
            shader->Release();
        }
        // Each shader is released before its code buffer, and the code buffer is released once per
        // case.
        code->Release();
    }
}

TEST_F(D3DXShaderTest, BrokenShaderGivesPositionedErrorsAndNoCode)
{
    const char* const brokenHlsl = "float4 main() : COLOR0 {\n    return undeclared;\n}\n";
    const char* const brokenAsm = "ps_2_0\nfrobnicate r0, c0\n";
    // Matches "memory(line,column): error Xnumber: ", with "memory" as the source name when
    // compiling from a buffer.
    const std::regex positioned = MakeRegex(R"(memory\(\d+,\d+\): error X\d+: )");
    for (bool hlsl : {true, false}) {
        SCOPED_TRACE(hlsl ? "hlsl" : "asm");
        const char* source = hlsl ? brokenHlsl : brokenAsm;
        // The out pointers start as a non-null sentinel, so the null checks below show that the
        // failed call cleared them instead of leaving them untouched.
        ID3DXBuffer* code = reinterpret_cast<ID3DXBuffer*>(1);
        ID3DXBuffer* errors = nullptr;
        ID3DXConstantTable* table = reinterpret_cast<ID3DXConstantTable*>(1);
        const UINT length = static_cast<UINT>(std::strlen(source));
        const HRESULT hr = hlsl ? D3DXCompileShader(source, length, nullptr, nullptr, "main", "ps_2_0", 0, &code,
                                                    &errors, &table)
                                : D3DXAssembleShader(source, length, nullptr, nullptr, 0, &code, &errors);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(code, nullptr);
        if (hlsl) {
            EXPECT_EQ(table, nullptr);
        }
        ASSERT_NE(errors, nullptr);
        const std::string text = Text(errors);
        EXPECT_TRUE(RegexSearch(text, positioned)) << text;
        EXPECT_EQ(text.find(hlsl ? "memory(2," : "memory(2,1)"), 0u) << text;
        // The buffer size counts the terminating NUL, so a reader can use the size or the
        // terminator.
        EXPECT_EQ(errors->GetBufferSize(), text.size() + 1);  // the text ends with its NUL
        errors->Release();
    }
}

TEST_F(D3DXShaderTest, MacrosDefineNamesWithoutMovingErrorLines)
{
    const char* const source = "float4 main() : COLOR0 {\n    return TINT;\n    bad;\n}\n";
    const D3DXMACRO defines[] = {{"TINT", "float4(1, 0, 0, 1)"}, {nullptr, nullptr}};
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_TRUE(FAILED(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), defines, nullptr, "main",
                                         "ps_2_0", 0, &code, &errors, nullptr)));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(Text(errors).find("memory(3,"), 0u) << Text(errors);
    errors->Release();
    const char* const good = "float4 main() : COLOR0 {\n    return TINT;\n}\n";
    // The same define makes the good source compile; a null error pointer is accepted when no
    // error text is wanted.
    EXPECT_EQ(D3DXCompileShader(good, static_cast<UINT>(std::strlen(good)), defines, nullptr, "main", "ps_2_0", 0,
                                &code, nullptr, nullptr),
              D3D_OK);
    ASSERT_NE(code, nullptr);
    code->Release();

    // The assembler has no preprocessor, so macros are refused rather than dropped.
    EXPECT_TRUE(FAILED(D3DXAssembleShader(kPixelAsm, static_cast<UINT>(std::strlen(kPixelAsm)), defines, nullptr,
                                          0, &code, &errors)));
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    errors->Release();
}

// Tint has no register binding, so the compiler gives it c0, the first register left free after
// WorldViewProj claims c4 to c7.
TEST_F(D3DXShaderTest, ConstantTableFindsRegistersAndWritesThemAsDirect3DDoes)
{
    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXCompileShader(kVertexHlsl, static_cast<UINT>(std::strlen(kVertexHlsl)), nullptr, nullptr, "main",
                                "vs_2_0", 0, &code, nullptr, &table),
              D3D_OK);

    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(table->GetDesc(&desc), D3D_OK);
    // Two constants, one for each global the shader uses.
    EXPECT_EQ(desc.Constants, 2u);
    const D3DXHANDLE matrix = table->GetConstantByName(nullptr, "WorldViewProj");
    const D3DXHANDLE tint = table->GetConstantByName(nullptr, "Tint");
    ASSERT_NE(matrix, nullptr);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(table->GetConstantByName(nullptr, "Missing"), nullptr);

    D3DXCONSTANT_DESC cd{};
    UINT count = 1;
    ASSERT_EQ(table->GetConstantDesc(matrix, &cd, &count), D3D_OK);
    EXPECT_STREQ(cd.Name, "WorldViewProj");
    EXPECT_EQ(cd.RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(cd.RegisterIndex, 4u);
    // A 4x4 float matrix takes four float4 registers.
    EXPECT_EQ(cd.RegisterCount, 4u);
    ASSERT_EQ(table->GetConstantDesc(tint, &cd, &count), D3D_OK);
    EXPECT_EQ(cd.RegisterIndex, 0u);  // the first free register, as Direct3D assigns it
    EXPECT_EQ(table->GetConstant(nullptr, 0), tint);  // listed by register

    // Example: m.m[1][2] is 12, so every element shows where it lands when read back.
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<float>(10 * r + c);
    // SetMatrix stores columns in registers, as Direct3D does: register c4+r, component c holds
    // m[c][r], so c5 component 0 is m[0][1] = 1.
    ASSERT_EQ(table->SetMatrix(device, matrix, &m), D3D_OK);
    float regs[16] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(4, regs, 4), D3D_OK);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(regs[r * 4 + c], m.m[c][r]) << "register c" << 4 + r << " component " << c;

    // The transpose variant stores rows as they are, so the four registers match m byte for byte.
    ASSERT_EQ(table->SetMatrixTranspose(device, "WorldViewProj", &m), D3D_OK);  // names work as handles
    ASSERT_EQ(device->GetVertexShaderConstantF(4, regs, 4), D3D_OK);
    EXPECT_EQ(std::memcmp(regs, &m.m[0][0], sizeof regs), 0);

    const D3DXVECTOR4 v(1, 2, 3, 4);
    ASSERT_EQ(table->SetVector(device, tint, &v), D3D_OK);
    // A null handle names no constant, and the call is refused.
    ASSERT_EQ(table->SetFloat(device, nullptr, 1.0f), D3DERR_INVALIDCALL);
    // An array longer than the constant stops at its last register instead of spilling into c1.
    const D3DXVECTOR4 many[2] = {{5, 6, 7, 8}, {9, 9, 9, 9}};
    // c1 is read before the write so the check below can show that it was not changed.
    float before[4] = {};
    device->GetVertexShaderConstantF(1, before, 1);
    // Two vectors go to a one-register constant; only the first lands in c0, and the second is
    // dropped.
    ASSERT_EQ(table->SetVectorArray(device, tint, many, 2), D3D_OK);
    float after[8] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(0, after, 2), D3D_OK);
    EXPECT_EQ(after[0], 5.0f);
    EXPECT_EQ(after[3], 8.0f);
    EXPECT_EQ(std::memcmp(after + 4, before, sizeof before), 0);

    // The same table comes back from the code alone.
    ID3DXConstantTable* fromCode = nullptr;
    // The table is rebuilt from the bytecode alone, and must report the same register as the table
    // returned by the compiler.
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &fromCode), D3D_OK);
    ASSERT_NE(fromCode->GetConstantByName(nullptr, "WorldViewProj"), nullptr);
    ASSERT_EQ(fromCode->GetConstantDesc("WorldViewProj", &cd, &count), D3D_OK);
    EXPECT_EQ(cd.RegisterIndex, 4u);
    fromCode->Release();
    table->Release();
    code->Release();

    // Code that carries no constant table must be refused as invalid data, with the out pointer
    // cleared.
    const DWORD notOurs[] = {0xFFFE0200u, 0x0000FFFFu};
    EXPECT_EQ(D3DXGetShaderConstantTable(notOurs, &fromCode), D3DXERR_INVALIDDATA);
    EXPECT_EQ(fromCode, nullptr);
}

TEST_F(D3DXShaderTest, PixelSamplersAndPixelRegisters)
{
    const char* const source =
        "sampler Diffuse : register(s1);\n"
        "float4 Fog : register(c3);\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Diffuse, uv) * Fog; }\n";
    ID3DXConstantTable* table = nullptr;
    // Only the table is requested; the code buffer pointer may be null.
    ASSERT_EQ(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr, "main", "ps_2_0",
                                0, nullptr, nullptr, &table),
              D3D_OK);
    // The explicit s1 binding comes back as sampler index 1.
    EXPECT_EQ(table->GetSamplerIndex(table->GetConstantByName(nullptr, "Diffuse")), 1u);
    // The table belongs to a pixel shader, so the write goes to pixel constant c3 and not to a
    // vertex register.
    ASSERT_EQ(table->SetFloat(device, "Fog", 0.5f), D3D_OK);
    float reg[4] = {};
    ASSERT_EQ(device->GetPixelShaderConstantF(3, reg, 1), D3D_OK);
    EXPECT_EQ(reg[0], 0.5f);
    // Samplers take no float values, and a float write to one is refused.
    EXPECT_EQ(table->SetFloat(device, "Diffuse", 1.0f), D3DERR_INVALIDCALL);
    table->Release();
}

TEST_F(D3DXShaderTest, FileVariantsNameTheFileInErrors)
{
    std::random_device seed;
    // A random suffix keeps concurrent runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("vellmoor-d3dxshader-" + std::to_string(seed()));
    fs::create_directories(dir);
    const std::string good = (dir / "Overlay.psh").string(), bad = (dir / "Bad.psh").string();
    std::ofstream(good) << kPixelAsm;
    std::ofstream(bad) << "ps_2_0\nmov oC0, q7\n";

    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXAssembleShaderFromFileA(good.c_str(), nullptr, nullptr, 0, &code, &errors), D3D_OK);
    code->Release();
    EXPECT_TRUE(FAILED(D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0, &code, &errors)));
    ASSERT_NE(errors, nullptr);
    // For file input the error text begins with the file path where in-memory source would have
    // "memory".
    EXPECT_EQ(Text(errors).find(bad + "(2,"), 0u) << Text(errors);
    errors->Release();
    // A file that cannot be opened is reported as invalid data, not as a compile error.
    EXPECT_EQ(D3DXAssembleShaderFromFileA((dir / "missing.psh").string().c_str(), nullptr, nullptr, 0, &code, &errors),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXAssembleShaderFromResourceA(nullptr, "NoSuchShader.psh", nullptr, nullptr, 0, &code, &errors),
              D3DXERR_INVALIDDATA);
    // Still null: the failed calls leave no code buffer behind.
    EXPECT_EQ(code, nullptr);
    fs::remove_all(dir);
}

}  // namespace

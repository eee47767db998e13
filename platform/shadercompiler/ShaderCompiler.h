#pragma once
// Shader translation for the OpenGL device: Direct3D 9 HLSL and Direct3D 9 shader assembly in,
// GLSL 3.30 out, with what the device needs to drive the result as Direct3D would.
// Implemented: HLSL vs_1_1-vs_3_0 and ps_2_0-ps_3_0 (glslang's HLSL front end in its DX9 mode, then
//   SPIRV-Cross); assembly vs_1_1, vs_2_0/2_x, vs_3_0, ps_1_1-ps_1_4, ps_2_0/2_x, ps_3_0 by our own
//   assembler; constant tables by register; semantic linkage; errors as "file(line,col): error X....";
//   a memory cache keyed by source, kind, profile and entry; packing into Direct3D shader tokens;
//   vertex GLSL completed for a pixel shader that reads varyings the vertex shader does not write.
// Not implemented: HLSL bool/int constant registers bound with register(bN)/register(iN) (such
//   globals take float, int or bool registers by their type), asm texm3x2depth, asm vs_3_0 relative
//   addressing of input and output registers.
//
// Register model. Each stage has one uniform block ("VertexConstants" or "PixelConstants", layout
// below) that mirrors the Direct3D register file byte for byte, so the device uploads the registers
// it keeps and binds the block; every uniform's place in it comes from the constant table.
// Varyings are vec4s named by semantic ("vary_TEXCOORD0"), so any vertex shader links with any
// pixel shader, generated fixed-function ones included, whatever order either declared them in.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shadercompiler {

enum class ShaderStage { Vertex, Pixel };

// Register sets with D3DXREGISTER_SET's numbers.
enum class RegisterSet { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

enum class SamplerType { Texture2D, Cube, Volume };

// Byte offsets of the register file inside a stage's uniform block: float4 registers c0-c255, then
// the int4 registers i0-i15, then the bool registers b0-b15, one 16-byte slot each (value in .x).
constexpr unsigned kFloatRegisterCount = 256;
constexpr unsigned kIntRegisterCount = 16;
constexpr unsigned kBoolRegisterCount = 16;
constexpr unsigned kSamplerCount = 16;
constexpr unsigned kFloatRegistersOffset = 0;
constexpr unsigned kIntRegistersOffset = kFloatRegisterCount * 16;
constexpr unsigned kBoolRegistersOffset = kIntRegistersOffset + kIntRegisterCount * 16;
constexpr unsigned kRegisterFileSize = kBoolRegistersOffset + kBoolRegisterCount * 16;

// D3DDECLUSAGE values.
enum class Usage : std::uint8_t {
    Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
    Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
    Sample = 13
};

struct Semantic {
    Usage usage = Usage::Position;
    unsigned index = 0;
    bool operator==(const Semantic&) const = default;
};

// "TEXCOORD3" -> {TexCoord, 3}; case-insensitive; false for an unknown name.
bool ParseSemantic(std::string_view text, Semantic& out);
// {TexCoord, 3} -> "TEXCOORD3".
std::string SemanticName(Semantic semantic);
// The varying that carries a semantic between the stages: "vary_TEXCOORD3".
std::string VaryingName(Semantic semantic);

struct ConstantDesc {
    std::string name;       // the source's name (HLSL) or the register name (assembly: "c4", "s0")
    RegisterSet set = RegisterSet::Float4;
    unsigned registerIndex = 0;
    unsigned registerCount = 1;
    SamplerType samplerType = SamplerType::Texture2D;  // samplers only
    std::string glslName;   // samplers: the GLSL uniform to give the texture unit
};

// One input or output of a stage.
// Vertex inputs: `location` is the attribute location fed by the declaration element of the same
//   semantic. Vertex outputs and pixel inputs: `glslName` is the varying ("vary_COLOR0"), or
//   "gl_Position" / "gl_PointSize" for POSITION / PSIZE. Pixel outputs: `location` is the draw
//   buffer (COLORn), or `glslName` "gl_FragDepth" for DEPTH.
struct ShaderIo {
    Semantic semantic;
    int location = -1;
    std::string glslName;
};

struct CompiledShader {
    ShaderStage stage = ShaderStage::Vertex;
    unsigned major = 0, minor = 0;  // shader model of the profile or version token
    std::string glsl;
    std::string blockName;          // "VertexConstants" or "PixelConstants"
    unsigned blockSize = 0;         // bytes the bound buffer must cover (at least kRegisterFileSize)
    std::vector<ConstantDesc> constants;
    std::vector<ShaderIo> inputs;
    std::vector<ShaderIo> outputs;
    // ps_1_x bump mapping reads the stages' bump matrices from "ps_BumpEnvMat[stage]"
    // (00, 01, 10, 11) and luminance from "ps_BumpEnvLum[stage]" (scale, offset).
    bool usesBumpEnv = false;

    const ConstantDesc* FindConstant(std::string_view name) const;
    const ShaderIo* FindInput(Semantic semantic) const;
    const ShaderIo* FindOutput(Semantic semantic) const;
};

// The vertex shader's GLSL made to link with a pixel shader that reads varyings it does not write
// (Direct3D pairs any two shaders; GLSL refuses an input nobody writes): each missing varying is
// declared and set to (0, 0, 0, 1). Returns the vertex GLSL unchanged when nothing is missing.
std::string VertexGlslFor(const CompiledShader& vertex, const CompiledShader& pixel);

// The translated shader as a Direct3D 9 shader token stream: the version token (0xFFFE/0xFFFF,
// major, minor), comment blocks that carry the whole shader, and the end token. This is what
// D3DXCompileShader and D3DXAssembleShader hand back and what CreateVertexShader/CreatePixelShader
// take. FromTokens reads at most `maxTokens` tokens and returns null for a stream it did not write.
std::vector<std::uint32_t> ToTokens(const CompiledShader& shader);
std::shared_ptr<const CompiledShader> FromTokens(const std::uint32_t* tokens, std::size_t maxTokens);

// A failed compile carries no shader; `errors` then holds lines "file(line,col): error X....: text".
struct CompileResult {
    std::shared_ptr<const CompiledShader> shader;
    std::string errors;
    // False when the compiler process gave no verdict (missing, not started, crashed, out of time):
    // the failure says nothing about the source, and a later try may succeed.
    bool verdict = true;
    bool Succeeded() const { return shader != nullptr; }
};

// Shader and effect texts longer than this are refused before anything reads them further (the
// largest shipped effect is about 10 KB); loaders check a file's size against it before they read it.
constexpr std::size_t kMaxSourceBytes = std::size_t{4} << 20;

// HLSL with a profile ("vs_1_1".."vs_3_0", "ps_2_0".."ps_3_0") and an entry point. `fileName`
// starts every error line.
CompileResult CompileHlsl(std::string_view source, std::string_view entry, std::string_view profile,
                          std::string_view fileName = "memory");

// A preprocessed HLSL text: macros expanded, conditionals resolved, comments gone, each remaining
// token on the line it stood on in the source (columns may move). `errors` as for a compile.
struct PreprocessResult {
    std::string text;
    std::string errors;
    bool Succeeded() const { return errors.empty(); }
};

struct MacroDefinition {
    std::string name;
    std::string value;
};

// The preprocessor of CompileHlsl alone, for sources that hold more than HLSL (effect files).
// #include is refused: nothing here may read other files.
PreprocessResult PreprocessHlsl(std::string_view source, const std::vector<MacroDefinition>& macros,
                                std::string_view fileName = "memory");

struct AssembleOptions {
    // ps_1_x takes the texture type from the texture bound at draw time; the device states it
    // here (bit n set: stage n holds a cube map) and assembles again when it changes.
    std::uint32_t cubeStages = 0;
};

// Shader assembly with its version token ("vs_1_1", "vs.1.1", "ps_1_4", "ps_3_0", ...).
CompileResult AssembleShader(std::string_view source, std::string_view fileName = "memory",
                             const AssembleOptions& options = {});

// Compiled shaders kept in memory by source hash, kind, profile, entry and options, so an effect
// loaded twice, or a shader shared by passes, is translated once. The compiler's own errors are
// kept too; a failure without a verdict is not. Thread-safe.
class ShaderCache {
public:
    CompileResult CompileHlsl(std::string_view source, std::string_view entry, std::string_view profile,
                              std::string_view fileName = "memory");
    CompileResult AssembleShader(std::string_view source, std::string_view fileName = "memory",
                                 const AssembleOptions& options = {});
    // Benchmarks of a cold start.
    void Clear();
    ShaderCache();
    ~ShaderCache();
    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::shadercompiler

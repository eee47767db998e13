#pragma once
// The effect-file constructs that HLSL itself does not have: parameters with semantics and initial
// values, texture objects, sampler_state blocks, techniques and passes. The parser reads a
// preprocessed effect text, describes those constructs and hands back the text with them blanked
// (spaces in place, line breaks kept), which the HLSL compiler then takes for every pass's shaders,
// so its messages point at the lines of the effect file.
// Language: parameters of type float, floatN, floatRxC (N, R, C in 1-4), vector and matrix, without
// arrays; texture, texture2D and textureCUBE objects; sampler, sampler2D and samplerCUBE with a
// sampler_state of Texture = <name> and sampler states by name; techniques of passes that set render
// states by name and "VertexShader/PixelShader = compile <profile> <entry>()". Anything else outside
// functions and structures is an error at its line and column.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::d3dx9::fx {

struct SourcePos {
    int line = 1;
    int column = 1;
};

enum class ParamKind { Float, Texture, TextureCube };

struct ParamDecl {
    std::string name;
    std::string semantic;   // empty when none was given
    ParamKind kind = ParamKind::Float;
    unsigned rows = 1;      // floats: rows x columns (a vector is one row)
    unsigned columns = 1;
    std::vector<float> initial;  // rows x columns values in row order, or empty
    SourcePos pos;
};

using StateValue = std::pair<std::uint32_t, std::uint32_t>;  // state, value

struct SamplerDecl {
    std::string name;
    std::string texture;    // the texture parameter it samples
    std::vector<StateValue> states;
    SourcePos pos;
};

struct ShaderRef {
    std::string profile;    // empty: no shader of this stage
    std::string entry;
    SourcePos pos;
};

struct PassDecl {
    std::string name;
    std::vector<StateValue> renderStates;
    ShaderRef vertex;
    ShaderRef pixel;
};

struct TechniqueDecl {
    std::string name;
    std::vector<PassDecl> passes;
    SourcePos pos;
};

struct EffectSource {
    std::vector<ParamDecl> params;
    std::vector<SamplerDecl> samplers;
    std::vector<TechniqueDecl> techniques;
    std::string hlsl;
};

// False with "file(line,col): error X....: message" lines in `errors` when the text is not in the
// language above.
bool ParseEffect(std::string_view text, std::string_view fileName, EffectSource& out, std::string& errors);

}  // namespace platform::d3dx9::fx

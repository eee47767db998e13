#pragma once
// A tiny OpenGL 3.3 runner for translated shaders: one point drawn into a 1x1 float target on
// Mesa's surfaceless EGL (llvmpipe), with register files, constant vertex attributes and textures
// set the way the Direct3D device would set them. Only the shader tests use it; the device's own
// OpenGL back end is elsewhere.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace shadertest {

using Vec4 = std::array<float, 4>;
using Matrix = std::array<std::array<float, 4>, 4>;  // [row][column], Direct3D row-vector layout

// One stage's registers, laid out as the stage's uniform block expects.
struct RegisterFile {
    std::vector<float> data = std::vector<float>(platform::shadercompiler::kRegisterFileSize / 4, 0.0f);
    void Set(unsigned reg, Vec4 v);
    void SetInt(unsigned reg, std::array<int, 4> v);
    void SetBool(unsigned reg, bool v);
    // As the effect code uploads a column_major HLSL matrix: register first+i holds column i,
    // for `columns` registers (4 for float4x4, 3 for float4x3).
    void SetMatrix(unsigned first, const Matrix& m, unsigned columns = 4);
};

struct Texture {
    bool cube = false;
    int width = 1, height = 1;
    std::vector<float> rgba;  // width*height*4 floats, rows from the top; a cube has six faces (+X -X +Y -Y +Z -Z)
};

struct Draw {
    const platform::shadercompiler::CompiledShader* vertex = nullptr;
    const platform::shadercompiler::CompiledShader* pixel = nullptr;
    RegisterFile vertexRegisters, pixelRegisters;
    std::map<int, Vec4> attributes;       // attribute location -> value for the one vertex
    std::map<unsigned, Texture> textures; // pixel sampler register -> texture
};

// Empty when a context could be made; the reason otherwise.
std::string GlUnavailable();

// Draws one point at the centre of a 1x1 RGBA32F target cleared to (-1,-1,-1,-1). Returns the
// pixel, or sets `error`.
Vec4 DrawPoint(const Draw& draw, std::string& error);

}  // namespace shadertest

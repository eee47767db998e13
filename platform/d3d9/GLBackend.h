#pragma once
// The OpenGL back end of the device API: OpenGL 3.3 core with ARB_clip_control on SDL2, headless
// on SDL's offscreen driver when there is no display.
// Implemented: device creation (own window or hidden window; vsync from the presentation
//   interval), Present and read-back of the last presented frame, additional swap chains in
//   windows of their own (one per monitor) sharing the context, 2D and cube textures (DXT kept
//   compressed, formats GL lacks converted at upload, lockable levels with a CPU copy), render
//   targets and depth-stencil surfaces as framebuffers, vertex and index buffers with DISCARD and
//   NOOVERWRITE, declarations and FVF, multi-stream draws, occlusion and event queries, the fixed-
//   function pipeline as generated GLSL cached by state key, Direct3D's raster conventions.
//   Programmable shaders come from a translator installed with SetShaderTranslator.
// Not implemented: multisampling, BUMPENVMAP and PREMODULATE stage operations, vertex blending,
//   point sprites, W-buffering, a shader stage paired with a fixed-function one (ValidateDevice
//   reports these states; a draw with them is skipped with a log line), private data.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::d3d9 {

// Makes Backend::OpenGL available to CreateDirect3D and Direct3DCreate9.
void RegisterOpenGLBackend();
// A Direct3D object on OpenGL; null (with a log line) when no 3.3 core context with clip control
// can be created.
IDirect3D9* CreateOpenGLDirect3D();

// ---- Programmable shaders ----------------------------------------------------------------------
// What a shader translator hands the back end for one shader function. The GLSL is a complete
// "#version 330 core" stage whose entry point is `void main()`; the back end renames it and wraps
// it to apply its own raster conventions, so a vertex shader writes gl_Position in Direct3D clip
// space exactly as the original writes oPos.
// Constant registers are the uniform arrays `vec4 VC[256]`, `ivec4 VI[16]`, `bool VB[16]` (vertex)
// and `vec4 PC[224]`, `ivec4 PI[16]`, `bool PB[16]` (pixel); sampler s is `uniform sampler2D S<s>`
// or `samplerCube S<s>` (texture unit s). Vertex inputs are bound by name to the declaration's
// usages; outputs of the vertex stage and inputs of the pixel stage match by name.
struct ShaderInput {
    std::string Name;
    BYTE Usage = 0;  // D3DDECLUSAGE
    BYTE UsageIndex = 0;
};

struct TranslatedShader {
    std::string Glsl;
    std::vector<ShaderInput> Inputs;  // vertex shaders only
};

// Returns false (with a message) when the function cannot be translated.
using ShaderTranslator =
    std::function<bool(const DWORD* function, bool pixelShader, TranslatedShader& out, std::string& error)>;
// Installs the translator CreateVertexShader and CreatePixelShader use; without one they report
// D3DERR_NOTAVAILABLE.
void SetShaderTranslator(ShaderTranslator translator);

// ---- Test and screenshot hooks -----------------------------------------------------------------
// The last frame Present showed, top row first, as 0xAARRGGBB; false for a device of another back
// end or before the first Present.
bool ReadPresentedFrame(IDirect3DDevice9* device, UINT* width, UINT* height, std::vector<uint32_t>* pixels);
// Makes TestCooperativeLevel report D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until Reset;
// false for a device of another back end.
bool LoseOpenGLDevice(IDirect3DDevice9* device);
// Number of fixed-function programs generated so far (the state-key cache at work).
size_t FixedFunctionProgramCount(IDirect3DDevice9* device);

}  // namespace platform::d3d9

#pragma once
// The one cache of translated shaders behind D3DX's shader and effect calls.

#include "platform/shadercompiler/ShaderCompiler.h"

namespace platform::d3dx9 {

platform::shadercompiler::ShaderCache& SharedShaderCache();

}  // namespace platform::d3dx9

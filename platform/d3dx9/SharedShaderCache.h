#pragma once
// The one cache of translated shaders behind D3DX's shader and effect calls, and the bound on the
// texts they take.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <string>
#include <string_view>

namespace platform::d3dx9 {

platform::shadercompiler::ShaderCache& SharedShaderCache();

// True when a text of `size` bytes may be compiled; otherwise false, with a log line that names the
// file and the compile error in `error`.
bool ShaderTextFits(std::size_t size, std::string_view fileName, std::string& error);

}  // namespace platform::d3dx9

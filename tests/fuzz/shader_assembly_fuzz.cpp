// Shader assembly text through the assembler and the GLSL translation, as an effect file's
// assembly shaders take; the first byte picks the texture stages that hold cube maps.

#include "fuzz/FuzzSupport.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    if (size == 0)
        return 0;
    platform::shadercompiler::AssembleOptions options;
    options.cubeStages = data[0];
    const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)platform::shadercompiler::AssembleShader(source, "fuzz.asm", options);
    return 0;
}

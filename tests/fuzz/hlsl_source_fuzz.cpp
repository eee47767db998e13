// HLSL source through glslang's front end and the translation to GLSL; the first byte picks the
// profile, the entry point is "main".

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
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"};
    const char* profile = kProfiles[data[0] % (sizeof(kProfiles) / sizeof(kProfiles[0]))];
    const std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)platform::shadercompiler::CompileHlsl(source, "main", profile, "fuzz.fx");
    return 0;
}

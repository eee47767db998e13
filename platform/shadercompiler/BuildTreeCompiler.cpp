// Linked only into programs that run from the build tree (tests, fuzz replays, benchmarks), which
// do not lie beside the shader compiler: they start the one the build made. The renderer and the
// installed program never link this, so they never look into a build folder.

#include "platform/shadercompiler/CompilerProcess.h"

extern "C" const char* VellmoorBuildTreeShaderCompiler() { return VELLMOOR_SHADER_COMPILER_BUILD_PATH; }

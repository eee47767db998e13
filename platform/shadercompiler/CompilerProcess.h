#pragma once
// The bounds of the shader compiler process (its program is helper/CompilerMain.cpp).

#include <string>

namespace platform::shadercompiler::detail {

// CPU seconds one request may use; the largest shader compiles in a fraction of one, also under
// the sanitizers on a loaded machine.
constexpr int kCompilerCpuSeconds = 10;
// Wall-clock seconds a request may take before the program stops waiting and kills the process.
constexpr int kCompilerWallSeconds = 30;
// Address space it may add to what it holds when it starts.
constexpr unsigned long long kCompilerMemoryBytes = 1ull << 30;

// Tests: the compiler program to start from now on (a missing or failing one); empty goes back to
// the one beside the executable or the build tree's. A running compiler process is stopped.
void UseCompilerProgram(std::string path);

}  // namespace platform::shadercompiler::detail

// The compiler program the build made. Defined only in programs run from the build tree, which do
// not lie beside it (BuildTreeCompiler.cpp); in the renderer it stays undefined (null).
extern "C" __attribute__((weak)) const char* VellmoorBuildTreeShaderCompiler();

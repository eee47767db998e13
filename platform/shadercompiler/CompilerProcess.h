#pragma once
// The bounds of the shader compiler process (its program is helper/CompilerMain.cpp).

namespace platform::shadercompiler::detail {

// CPU seconds one request may use; the largest shader compiles in a fraction of one, also under
// the sanitizers on a loaded machine.
constexpr int kCompilerCpuSeconds = 10;
// Wall-clock seconds a request may take before the program stops waiting and kills the process.
constexpr int kCompilerWallSeconds = 30;
// Address space it may add to what it holds when it starts.
constexpr unsigned long long kCompilerMemoryBytes = 1ull << 30;

}  // namespace platform::shadercompiler::detail

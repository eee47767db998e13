#pragma once
// Helpers shared by the HLSL and assembly translators; not part of the library's interface.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shadercompiler::detail {

// Appends "file(line,col): error Xcode: message\n".
void AppendError(std::string& errors, std::string_view fileName, int line, int column, int code,
                 std::string_view message);

std::string ToUpper(std::string_view text);

// Line numbers a text may give itself with #line: far beyond any shader, and the blank lines that
// put a preprocessed text back on its numbers stay within a megabyte.
constexpr int kMaxLineNumber = 1000000;
// The decimal number at the start of `text` (after blanks); 0 when there is none, -1 when it is
// above kMaxLineNumber.
int ParseLineNumber(std::string_view text);

// Name of the uniform block that holds a stage's register file.
const char* BlockName(ShaderStage stage);

// glslang keeps process-wide tables; it is set up once and driven by one thread at a time.
std::mutex& GlslangMutex();
void InitGlslangOnce();

// The work of CompileHlsl and PreprocessHlsl in this process: only the compiler process calls them,
// since glslang may crash or run without end on hostile text.
CompileResult CompileHlslHere(std::string_view source, std::string_view entry, std::string_view profile,
                              std::string_view fileName);
PreprocessResult PreprocessHlslHere(std::string_view source, const std::vector<MacroDefinition>& macros,
                                    std::string_view fileName);

}  // namespace platform::shadercompiler::detail

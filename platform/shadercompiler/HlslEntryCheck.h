#pragma once
// Checks made on HLSL source before glslang sees it, for input that crashes the glslang of
// Debian 12 instead of giving an error.

#include <string>
#include <string_view>

namespace platform::shadercompiler::detail {

struct SourceProblem {
    int line = 1;
    int column = 1;
    std::string message;
};

// A parameter of the entry point's definition without a name ("float : TEXCOORD0"): glslang
// dereferences the missing variable when it maps the entry point's inputs. True with the place of
// the first such parameter.
bool FindUnnamedEntryParameter(std::string_view source, std::string_view entry, SourceProblem& problem);

}  // namespace platform::shadercompiler::detail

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

// A global variable declared a second time ("float4 c; float c;"): glslang dereferences a missing
// block member when the types differ; Direct3D's compiler refuses any such redefinition. True with
// the place of the second declaration. Declarations inside braces (structs, cbuffers, sampler
// states, functions) are not looked at.
bool FindRedefinedGlobal(std::string_view source, SourceProblem& problem);

}  // namespace platform::shadercompiler::detail

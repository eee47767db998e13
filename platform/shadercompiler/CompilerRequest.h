#pragma once
// What the program and its shader compiler process say to each other: a request (an HLSL compile
// or a preprocessing) and its answer, as length-prefixed byte strings. Every length is checked
// against the bytes that came, so neither side trusts what the other wrote.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::shadercompiler::detail {

// Requests and answers larger than this are refused.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} << 20;

// A request or an answer on the stream between the processes: its length, then its bytes.
std::string Frame(const std::string& message);

std::string CompileRequest(std::string_view source, std::string_view entry, std::string_view profile,
                           std::string_view fileName);
std::string PreprocessRequest(std::string_view source, const std::vector<MacroDefinition>& macros,
                              std::string_view fileName);

// The compiler process's side: does what the request asks in this process and returns the answer;
// an unreadable request gets an empty answer.
std::string ServeRequest(const std::string& request);

// The program's side: false when the answer is not a well-formed answer to that kind of request.
bool ReadCompileAnswer(const std::string& answer, CompileResult& result);
bool ReadPreprocessAnswer(const std::string& answer, PreprocessResult& result);

}  // namespace platform::shadercompiler::detail

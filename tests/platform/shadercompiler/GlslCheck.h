#pragma once
// Compiles GLSL 3.30 with glslang's GLSL front end (and links a vertex/pixel pair) to show that
// the translators' output is valid, without a GL context.

#include <string>

namespace shadertest {

// Empty when the source compiles; glslang's log otherwise.
std::string CheckGlsl(const std::string& source, bool vertex);
// Empty when both compile and link together.
std::string CheckGlslPair(const std::string& vertexSource, const std::string& pixelSource);

}  // namespace shadertest

/*
 * Runs glslang's GLSL front end over translated shader text, so the tests can tell whether it is
 * valid GLSL 3.30 core without a GL context. Parse sets glslang up once per process and parses one
 * stage. On failure it fills the log with glslang's message followed by the source. CheckGlsl
 * returns that log, and CheckGlslPair parses both stages and links them, returning at the first
 * step that fails.
 */
#include "GlslCheck.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>
#include <mutex>

namespace shadertest {
namespace {

std::unique_ptr<glslang::TShader> Parse(const std::string& source, bool vertex, std::string& log)
{
    // call_once runs glslang's process-wide setup exactly once, even if tests reach Parse from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    auto shader = std::make_unique<glslang::TShader>(vertex ? EShLangVertex : EShLangFragment);
    const char* text = source.c_str();
    shader->setStrings(&text, 1);
    if (!shader->parse(GetDefaultResources(), 330, ECoreProfile, false, false, EShMsgDefault)) {
        log = std::string(shader->getInfoLog()) + "\n--- source ---\n" + source;
        return nullptr;
    }
    return shader;
}

}  // namespace

std::string CheckGlsl(const std::string& source, bool vertex)
{
    std::string log;
    Parse(source, vertex, log);
    return log;
}

std::string CheckGlslPair(const std::string& vertexSource, const std::string& pixelSource)
{
    std::string log;
    auto vs = Parse(vertexSource, true, log);
    if (!vs)
        return log;
    auto ps = Parse(pixelSource, false, log);
    if (!ps)
        return log;
    glslang::TProgram program;
    program.addShader(vs.get());
    program.addShader(ps.get());
    if (!program.link(EShMsgDefault))
        return std::string(program.getInfoLog()) + "\n--- vs ---\n" + vertexSource + "\n--- ps ---\n" + pixelSource;
    return {};
}

}  // namespace shadertest

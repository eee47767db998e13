// Semantic names, varying names and the look-ups of a translated shader.

#include "platform/shadercompiler/Internal.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace platform::shadercompiler {
namespace {

// One spelling in the table; several spellings may map to one usage.
struct UsageName {
    const char* name;
    Usage usage;
};

// Longest names first where one is a prefix of another (POSITIONT before POSITION).
constexpr UsageName kUsageNames[] = {
    {"POSITIONT", Usage::PositionT}, {"POSITION", Usage::Position},
    {"BLENDWEIGHT", Usage::BlendWeight}, {"BLENDINDICES", Usage::BlendIndices},
    {"NORMAL", Usage::Normal}, {"PSIZE", Usage::PSize}, {"TEXCOORD", Usage::TexCoord},
    {"TANGENT", Usage::Tangent}, {"BINORMAL", Usage::Binormal}, {"TESSFACTOR", Usage::TessFactor},
    {"COLOR", Usage::Color}, {"FOG", Usage::Fog}, {"DEPTH", Usage::Depth}, {"SAMPLE", Usage::Sample},
    // Later Direct3D spellings that HLSL written for Direct3D 9 sometimes uses.
    {"SV_POSITION", Usage::Position}, {"SV_TARGET", Usage::Color}, {"SV_DEPTH", Usage::Depth},
};

}  // namespace

bool ParseSemantic(std::string_view text, Semantic& out)
{
    const std::string upper = detail::ToUpper(text);
    // Trailing digits are the index and the rest is the name to look up. Example: "texcoord3"
    // gives stem TEXCOORD and number 3, so {TexCoord, 3}; "sv_target" gives {Color, 0}.
    std::size_t digits = upper.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1])))
        --digits;
    const std::string_view stem = std::string_view(upper).substr(0, digits);
    const std::string_view number = std::string_view(upper).substr(digits);
    // More than two digits is refused, which keeps the index at 99 or below; "TEXCOORD123" is
    // false.
    if (number.size() > 2)
        return false;
    // Stems are compared whole, so the table's order does not change what parses; a name with no
    // digits gets index 0.
    for (const UsageName& entry : kUsageNames) {
        if (stem == entry.name) {
            out.usage = entry.usage;
            out.index = 0;
            for (char c : number)
                out.index = out.index * 10 + static_cast<unsigned>(c - '0');
            return true;
        }
    }
    return false;
}

std::string SemanticName(Semantic semantic)
{
    // The first entry with the usage wins, so the Direct3D 9 spellings, listed before the SV_
    // ones, are the names produced: Color gives COLOR, not SV_TARGET.
    for (const UsageName& entry : kUsageNames) {
        if (entry.usage == semantic.usage)
            return entry.name + std::to_string(semantic.index);
    }
    // Reached only for a usage value the table lacks.
    return "UNKNOWN" + std::to_string(semantic.index);
}

std::string VaryingName(Semantic semantic)
{
    return "vary_" + SemanticName(semantic);
}

const ConstantDesc* CompiledShader::FindConstant(std::string_view name) const
{
    // Linear search returning the first match. The pointer points into constants and lasts only
    // while that vector is unchanged; FindInput and FindOutput work the same way on inputs and
    // outputs.
    for (const ConstantDesc& c : constants) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const ShaderIo* CompiledShader::FindInput(Semantic semantic) const
{
    for (const ShaderIo& io : inputs) {
        if (io.semantic == semantic)
            return &io;
    }
    return nullptr;
}

const ShaderIo* CompiledShader::FindOutput(Semantic semantic) const
{
    for (const ShaderIo& io : outputs) {
        if (io.semantic == semantic)
            return &io;
    }
    return nullptr;
}

std::string VertexGlslFor(const CompiledShader& vertex, const CompiledShader& pixel)
{
    std::string declarations, assignments;
    for (const ShaderIo& in : pixel.inputs) {
        // Only pixel inputs whose names start with "vary_" are considered, so gl_ built-ins are
        // left alone, and only those the vertex shader does not output.
        if (in.glslName.rfind("vary_", 0) != 0 || vertex.FindOutput(in.semantic))
            continue;
        declarations += "out vec4 " + in.glslName + ";\n";
        assignments += "    " + in.glslName + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    // Both translators end the text with main(); the extra varyings are set before it runs.
    const std::string head = "\nvoid main()\n{\n";
    // The last occurrence marks main. With no such text, or nothing to add, the vertex text is
    // returned as it is.
    const std::size_t at = vertex.glsl.rfind(head);
    if (declarations.empty() || at == std::string::npos)
        return vertex.glsl;
    std::string glsl = vertex.glsl;
    // Assignments go in first, after main's opening brace, because inserting the declarations
    // before at would shift that brace. The declarations then go just past the newline that starts
    // head, so they stand above main.
    glsl.insert(at + head.size(), assignments);
    glsl.insert(at + 1, declarations + "\n");
    return glsl;
}

namespace detail {

int ParseLineNumber(std::string_view text)
{
    // A text of blanks only leaves first at size, so from_chars sees an empty range and fails.
    const std::size_t first = std::min(text.find_first_not_of(" \t"), text.size());
    int value = 0;
    const std::errc error = std::from_chars(text.data() + first, text.data() + text.size(), value).ec;
    // Out of range and values above kMaxLineNumber both give -1; no digits, zero and negative
    // values give 0. Example: " 42" gives 42, "2000000" gives -1 and "x" gives 0.
    if (error == std::errc::result_out_of_range || value > kMaxLineNumber)
        return -1;
    return error == std::errc() && value > 0 ? value : 0;
}

void AppendError(std::string& errors, std::string_view fileName, int line, int column, int code,
                 std::string_view message)
{
    char head[64];
    std::snprintf(head, sizeof head, "(%d,%d): error X%04d: ", line, column, code);
    errors.append(fileName);
    errors.append(head);
    errors.append(message);
    errors.push_back('\n');
}

std::string ToUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const char* BlockName(ShaderStage stage)
{
    // Any stage other than Vertex gets the pixel block's name.
    return stage == ShaderStage::Vertex ? "VertexConstants" : "PixelConstants";
}

}  // namespace detail
}  // namespace platform::shadercompiler

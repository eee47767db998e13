// HLSL (Direct3D 9 style) to GLSL 3.30: glslang's HLSL front end in its DX9-compatible mode makes
// SPIR-V that keeps every input's and output's semantic (hlsl_functionality1); SPIRV-Cross turns it
// into GLSL after we have placed the uniforms on Direct3D's registers and renamed the stage's
// interface after the semantics.

#include "platform/shadercompiler/HlslEntryCheck.h"
#include "platform/shadercompiler/Internal.h"
#include "platform/shadercompiler/ShaderCompiler.h"
#include "platform/system/Regex.h"

#include <glslang/Include/Types.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

using platform::system::MakeRegex;
using platform::system::RegexMatch;
using platform::system::RegexSearch;

namespace platform::shadercompiler {
namespace {

using detail::AppendError;

// Error numbers in the style of the Direct3D compiler.
constexpr int kHlslErrSyntax = 3000;
constexpr int kHlslErrRedefinition = 3003;
constexpr int kHlslErrUndeclared = 3004;
constexpr int kHlslErrNoOverload = 3013;
constexpr int kHlslErrEntryPoint = 3501;
constexpr int kHlslErrProfile = 3523;
constexpr int kHlslErrLegacyProfile = 3539;
constexpr int kHlslErrSemantic = 4502;
constexpr int kHlslErrOverlap = 4500;
constexpr int kHlslErrTooManyConstants = 4550;
constexpr int kHlslErrTranslation = 4600;

// Stage and shader model read from a profile name. The 2_a, 2_b and 2_x variants all count as
// model 2.0, and only `major` later decides whether vertex colour outputs are clamped.
struct Profile {
    ShaderStage stage;
    unsigned major, minor;
};

// Looks the name up in the fixed table and fills `profile` on an exact match. Anything else
// appends one error at 1:1 and returns false. A six-character name beginning ps_1 (ps_1_1, ps_1_4)
// gets the legacy-profile message, and every other miss gets the invalid-target one, so 'vs_4_0'
// or 'VS_2_0' is simply invalid.
bool ParseProfile(std::string_view text, Profile& profile, std::string& errors, std::string_view fileName)
{
    static const struct {
        const char* name;
        Profile profile;
    } kProfiles[] = {
        {"vs_1_1", {ShaderStage::Vertex, 1, 1}}, {"vs_2_0", {ShaderStage::Vertex, 2, 0}},
        {"vs_2_a", {ShaderStage::Vertex, 2, 0}}, {"vs_2_x", {ShaderStage::Vertex, 2, 0}},
        {"vs_3_0", {ShaderStage::Vertex, 3, 0}}, {"ps_2_0", {ShaderStage::Pixel, 2, 0}},
        {"ps_2_a", {ShaderStage::Pixel, 2, 0}}, {"ps_2_b", {ShaderStage::Pixel, 2, 0}},
        {"ps_2_x", {ShaderStage::Pixel, 2, 0}}, {"ps_3_0", {ShaderStage::Pixel, 3, 0}},
    };
    for (const auto& p : kProfiles) {
        if (text == p.name) {
            profile = p.profile;
            return true;
        }
    }
    const std::string name(text);
    if (text.size() == 6 && text.substr(0, 4) == "ps_1") {
        AppendError(errors, fileName, 1, 1, kHlslErrLegacyProfile,
                    "ps_1_x is no longer supported; use ps_2_0 or assembly ('" + name + "')");
    } else {
        AppendError(errors, fileName, 1, 1, kHlslErrProfile, "invalid target '" + name + "'");
    }
    return false;
}

std::string SourceLine(std::string_view source, int line)
{
    int current = 1;
    std::size_t start = 0;
    while (current < line) {
        const std::size_t nl = source.find('\n', start);
        if (nl == std::string_view::npos)
            return {};
        start = nl + 1;
        ++current;
    }
    const std::size_t end = source.find('\n', start);
    return std::string(source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// glslang writes "ERROR: file:line: 'token' : message" and, for a parse stop, "file(line): error at
// column N, ...". Each error becomes a Direct3D-style line; the column comes from the parse stop
// when it is on the same line, otherwise from where the quoted token stands in the source line.
void ConvertInfoLog(const std::string& log, std::string_view source, std::string_view fileName, std::string& errors)
{
    static const std::regex kError = MakeRegex(R"(^ERROR: (.*):(\d+): (.*?)\s*$)");
    static const std::regex kStop = MakeRegex(R"(^.*\((\d+)\): error at column (\d+),.*$)");
    static const std::regex kToken = MakeRegex(R"(^'([^']*)' : (.*)$)");
    // Stop columns are gathered in a first pass so that an ERROR line can use the stop reported
    // for its line whether the stop message comes before or after it. A later stop on the same
    // line overwrites an earlier one.
    std::map<int, int> stopColumns;
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (RegexMatch(line, m, kStop))
            stopColumns[detail::ParseLineNumber(m[1].str())] = std::max(1, detail::ParseLineNumber(m[2].str()));
        lines.push_back(line);
    }
    bool any = false;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!RegexMatch(line, m, kError))
            continue;
        const int lineNo = std::max(1, detail::ParseLineNumber(m[2].str()));
        const std::string text = m[3].str();
        int column = 1;
        std::string token;
        std::smatch t;
        if (RegexMatch(text, t, kToken))
            token = t[1].str();
        // A missing token is best placed where the parser stopped; a named identifier where it stands.
        const bool expected = text.find("Expected") != std::string::npos;
        // find returns the first occurrence, so a token that also appears earlier in the line is
        // placed there. When the token is absent from the line, or the message is an Expected one,
        // the parse stop for this line is used, and column 1 when there is none.
        const std::size_t at = token.empty() || expected ? std::string::npos : SourceLine(source, lineNo).find(token);
        if (at != std::string::npos)
            column = static_cast<int>(at) + 1;
        else if (auto stop = stopColumns.find(lineNo); stop != stopColumns.end())
            column = stop->second;
        int code = kHlslErrSyntax;
        std::string message = text;
        // Undeclared names are reported with the Direct3D wording and the quoted token, which
        // stays empty when the message quoted nothing. Overload misses keep glslang's text under
        // their own number, and everything else is a syntax error with glslang's text.
        if (text.find("unknown variable") != std::string::npos || text.find("undeclared identifier") != std::string::npos) {
            code = kHlslErrUndeclared;
            message = "undeclared identifier '" + token + "'";
        } else if (text.find("no matching overloaded function") != std::string::npos) {
            code = kHlslErrNoOverload;
        }
        AppendError(errors, fileName, lineNo, column, code, message);
        any = true;
    }
    // When no line had the ERROR form, the whole log becomes one error at 1:1, with trailing
    // whitespace cut and newlines turned into spaces. An empty or blank log becomes "compilation
    // failed".
    if (!any) {
        std::string text = log;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        std::replace(text.begin(), text.end(), '\n', ' ');
        AppendError(errors, fileName, 1, 1, kHlslErrSyntax, text.empty() ? "compilation failed" : text);
    }
}

// What reflection tells about one uniform: whether register() placed it, on which register, and
// its base type. The base type later picks the float, int or bool set for automatically placed
// constants. A uniform without a reflected type stays an unplaced float.
struct UniformInfo {
    bool explicitRegister = false;
    unsigned registerIndex = 0;
    glslang::TBasicType basicType = glslang::EbtFloat;
};

// Which uniforms the source placed with register(): glslang records it as an explicit offset
// (constants) or binding (samplers) that its reflection reports.
std::map<std::string, UniformInfo> ReflectUniforms(glslang::TProgram& program)
{
    std::map<std::string, UniformInfo> out;
    // The flag asks reflection for every block member, not only the ones in use, so unused
    // constants are listed too.
    program.buildReflection(EShReflectionAllBlockVariables);
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        const glslang::TObjectReflection& u = program.getUniform(i);
        std::string name = u.name;
        // Array uniforms are reflected with an index such as "lights[0]"; cutting at the bracket
        // lets lookups by the plain member name find them. When two entries share a name after the
        // cut, emplace keeps the first.
        if (const std::size_t bracket = name.find('['); bracket != std::string::npos)
            name.resize(bracket);
        UniformInfo info;
        const glslang::TType* type = u.getType();
        if (type) {
            info.basicType = type->getBasicType();
            const glslang::TQualifier& q = type->getQualifier();
            // Samplers carry register(sN) as a binding, and constants carry register(cN) as a byte
            // offset at 16 bytes per register, so an offset of 48 is register c3.
            if (type->getBasicType() == glslang::EbtSampler) {
                info.explicitRegister = q.hasBinding();
                info.registerIndex = q.hasBinding() ? q.layoutBinding : 0;
            } else {
                info.explicitRegister = q.hasOffset();
                info.registerIndex = q.hasOffset() ? static_cast<unsigned>(q.layoutOffset) / 16 : 0;
            }
        }
        out.emplace(std::move(name), info);
    }
    return out;
}

// First run of `count` free registers in `used`, marking them; -1 when none.
int Allocate(std::vector<bool>& used, unsigned count)
{
    // First fit from register 0. For count 2 and used = {1,0,1,0,0}, the runs at 0, 1 and 2 fail
    // and 3 is taken, marking 3 and 4. A count larger than the vector never enters the loop and
    // yields -1.
    for (unsigned start = 0; start + count <= used.size(); ++start) {
        bool free = true;
        for (unsigned k = 0; k < count && free; ++k)
            free = !used[start + k];
        if (free) {
            for (unsigned k = 0; k < count; ++k)
                used[start + k] = true;
            return static_cast<int>(start);
        }
    }
    return -1;
}

// What the wrapper main() must do for one varying or special input.
struct InterfaceFix {
    std::string localName;   // the variable SPIRV-Cross reads or writes
    std::string localType;   // its GLSL type, filled from the emitted text
    std::string outerName;   // the varying or built-in it meets
    bool clampColor = false; // Direct3D 9 clamps colour outputs of vs_1_1-vs_2_x to 0..1
};

// One translation's result plus the interface variables the wrapper main() must route.
// PrepareCross fills all three, and FinishGlsl completes each fix's type.
struct Translation {
    CompiledShader shader;
    std::vector<InterfaceFix> vertexOutputs;
    std::vector<InterfaceFix> pixelInputs;
};

// Places every uniform on its register, renames the interface after the semantics and fills the
// tables. Returns false with errors for what Direct3D would reject.
bool PrepareCross(spirv_cross::CompilerGLSL& cross, const std::map<std::string, UniformInfo>& uniforms,
                  const Profile& profile, Translation& tr, std::string& errors, std::string_view fileName)
{
    const bool vertex = profile.stage == ShaderStage::Vertex;
    const std::string prefix = vertex ? "vs_" : "ps_";
    CompiledShader& shader = tr.shader;
    // Samplers, inputs and outputs come from the active set only, so variables the entry point
    // never touches get no semantic check and no register. The uniform buffer comes from the full
    // set so that unused members still get an offset.
    const auto active = cross.get_active_interface_variables();
    const spirv_cross::ShaderResources res = cross.get_shader_resources(active);
    const spirv_cross::ShaderResources all = cross.get_shader_resources();
    // The block is at least the size of the register file; spilled unused constants may raise it
    // below.
    shader.blockSize = kRegisterFileSize;

    // Constants: explicit registers first, then the used rest in declaration order on the first
    // free registers, as the Direct3D compiler does; unused ones go past the register file.
    for (const spirv_cross::Resource& ubo : all.uniform_buffers) {
        const spirv_cross::SPIRType& type = cross.get_type(ubo.base_type_id);
        std::vector<bool> usedMember(type.member_types.size(), false);
        // Members the SPIR-V reads are marked used. Only they are given registers; the rest are
        // laid out past the register file, from kRegisterFileSize on.
        for (const spirv_cross::BufferRange& range : cross.get_active_buffer_ranges(ubo.id))
            usedMember[range.index] = true;
        std::vector<bool> floatRegs(kFloatRegisterCount), intRegs(kIntRegisterCount), boolRegs(kBoolRegisterCount);
        struct Placed {
            unsigned member;
            ConstantDesc desc;
        };
        std::vector<Placed> placed;
        std::vector<unsigned> pending;
        unsigned spill = kRegisterFileSize;
        for (unsigned i = 0; i < type.member_types.size(); ++i) {
            const std::string name = cross.get_member_name(ubo.base_type_id, i);
            const unsigned size = static_cast<unsigned>(cross.get_declared_struct_member_size(type, i));
            // Registers a member needs, at 16 bytes each and at least one: a float4x4 of 64 bytes
            // takes 4, and a float of 4 bytes takes 1.
            const unsigned count = std::max(1u, (size + 15) / 16);
            if (!usedMember[i]) {
                // With spill at kRegisterFileSize, an unused member of 2 registers takes the 32
                // bytes from there, and the next unused one starts after it, in declaration order.
                cross.set_member_decoration(ubo.base_type_id, i, spv::DecorationOffset, spill);
                spill += count * 16;
                continue;
            }
            const auto info = uniforms.find(name);
            // Explicit placements go on the float registers and are all recorded before any
            // automatic one, so automatic constants fill around them. A placement that runs past
            // kFloatRegisterCount, or shares a register with an earlier explicit one, fails the
            // whole translation.
            if (info != uniforms.end() && info->second.explicitRegister) {
                const unsigned first = info->second.registerIndex;
                if (first + count > kFloatRegisterCount) {
                    AppendError(errors, fileName, 1, 1, kHlslErrTooManyConstants,
                                "register c" + std::to_string(first) + " of '" + name + "' is out of range");
                    return false;
                }
                for (unsigned k = 0; k < count; ++k) {
                    if (floatRegs[first + k]) {
                        AppendError(errors, fileName, 1, 1, kHlslErrOverlap,
                                    "overlapping register semantics not yet implemented 'c" +
                                        std::to_string(first + k) + "'");
                        return false;
                    }
                    floatRegs[first + k] = true;
                }
                placed.push_back({i, {name, RegisterSet::Float4, first, count, {}, {}}});
            } else {
                pending.push_back(i);
            }
        }
        // Second pass, in declaration order. int and uint members go to the int registers and bool
        // members to the bool registers. Everything else, including members reflection did not
        // report, goes to the float registers, each on the first free run that fits.
        for (unsigned i : pending) {
            const std::string name = cross.get_member_name(ubo.base_type_id, i);
            const unsigned size = static_cast<unsigned>(cross.get_declared_struct_member_size(type, i));
            const unsigned count = std::max(1u, (size + 15) / 16);
            const auto info = uniforms.find(name);
            const glslang::TBasicType basic = info != uniforms.end() ? info->second.basicType : glslang::EbtFloat;
            RegisterSet set = RegisterSet::Float4;
            std::vector<bool>* regs = &floatRegs;
            if (basic == glslang::EbtInt || basic == glslang::EbtUint) {
                set = RegisterSet::Int4;
                regs = &intRegs;
            } else if (basic == glslang::EbtBool) {
                set = RegisterSet::Bool;
                regs = &boolRegs;
            }
            const int first = Allocate(*regs, count);
            if (first < 0) {
                AppendError(errors, fileName, 1, 1, kHlslErrTooManyConstants,
                            "too many constants: no free registers for '" + name + "'");
                return false;
            }
            placed.push_back({i, {name, set, static_cast<unsigned>(first), count, {}, {}}});
        }
        // Each set lives at its own byte base in the block, at 16 bytes per register, so a float
        // constant on c5 gets offset kFloatRegistersOffset + 80. Each descriptor is also added to
        // the shader's constant table.
        for (const Placed& p : placed) {
            unsigned base = kFloatRegistersOffset;
            if (p.desc.set == RegisterSet::Int4)
                base = kIntRegistersOffset;
            else if (p.desc.set == RegisterSet::Bool)
                base = kBoolRegistersOffset;
            cross.set_member_decoration(ubo.base_type_id, p.member, spv::DecorationOffset,
                                        base + p.desc.registerIndex * 16);
            shader.constants.push_back(p.desc);
        }
        // Spilled members lie beyond the register file, so the block size grows to cover them.
        shader.blockSize = std::max(shader.blockSize, spill);
        // The block type takes the stage's block name, and its instance becomes vs_c or ps_c.
        cross.set_name(ubo.base_type_id, shader.blockName);
        cross.set_name(ubo.id, prefix + "c");
    }
    // Constants are grouped by register set in enum order and by register within a set. Samplers
    // are appended after this sort, so they always come last.
    std::sort(shader.constants.begin(), shader.constants.end(), [](const ConstantDesc& a, const ConstantDesc& b) {
        return a.set != b.set ? a.set < b.set : a.registerIndex < b.registerIndex;
    });

    // Samplers, the same way on s0-s15; the GLSL name carries the stage so that a vertex and a
    // pixel sampler of one name stay two uniforms of the program.
    std::vector<bool> samplerRegs(kSamplerCount);
    std::vector<ConstantDesc> samplers;
    std::vector<const spirv_cross::Resource*> pendingSamplers;
    // Records one sampler on register `reg`. The image dimension picks cube, volume or 2D, with
    // any other dimension counted as 2D. The SPIR-V variable is renamed to the stage-prefixed
    // name, such as ps_diffuseMap, which the descriptor keeps as its GLSL name.
    auto describe = [&](const spirv_cross::Resource& r, unsigned reg) {
        ConstantDesc d;
        d.name = r.name;
        d.set = RegisterSet::Sampler;
        d.registerIndex = reg;
        d.registerCount = 1;
        const spirv_cross::SPIRType& t = cross.get_type(r.type_id);
        d.samplerType = t.image.dim == spv::DimCube ? SamplerType::Cube
                        : t.image.dim == spv::Dim3D ? SamplerType::Volume
                                                    : SamplerType::Texture2D;
        d.glslName = prefix + r.name;
        cross.set_name(r.id, d.glslName);
        samplers.push_back(d);
    };
    for (const spirv_cross::Resource& r : res.sampled_images) {
        const auto info = uniforms.find(r.name);
        // A register() sampler keeps its register only when that register is in range and no
        // earlier sampler took it. Otherwise the sampler joins the automatically placed ones
        // rather than failing.
        if (info != uniforms.end() && info->second.explicitRegister && info->second.registerIndex < kSamplerCount &&
            !samplerRegs[info->second.registerIndex]) {
            samplerRegs[info->second.registerIndex] = true;
            describe(r, info->second.registerIndex);
        } else {
            pendingSamplers.push_back(&r);
        }
    }
    // Automatic samplers take the lowest free register in the order SPIRV-Cross listed them. Once
    // every sampler register is taken, the next one fails the translation.
    for (const spirv_cross::Resource* r : pendingSamplers) {
        const int reg = Allocate(samplerRegs, 1);
        if (reg < 0) {
            AppendError(errors, fileName, 1, 1, kHlslErrTooManyConstants, "too many samplers: '" + r->name + "'");
            return false;
        }
        describe(*r, static_cast<unsigned>(reg));
    }
    // Only combined image-samplers are accepted; any separate image or sampler in use fails the
    // translation.
    if (!res.separate_images.empty() || !res.separate_samplers.empty()) {
        AppendError(errors, fileName, 1, 1, kHlslErrTranslation,
                    "separate texture and sampler objects are not Direct3D 9 HLSL");
        return false;
    }
    std::sort(samplers.begin(), samplers.end(),
              [](const ConstantDesc& a, const ConstantDesc& b) { return a.registerIndex < b.registerIndex; });
    shader.constants.insert(shader.constants.end(), samplers.begin(), samplers.end());

    // Reads the semantic string glslang recorded under hlsl_functionality1. When it does not
    // parse, the error quotes that text, or the variable's name if there was none.
    auto semanticOf = [&](const spirv_cross::Resource& r, const char* what, Semantic& sem) {
        const std::string text = cross.get_decoration_string(r.id, spv::DecorationUserSemantic);
        if (ParseSemantic(text, sem))
            return true;
        AppendError(errors, fileName, 1, 1, kHlslErrSemantic,
                    std::string("invalid ") + what + " semantic '" + (text.empty() ? r.name : text) + "'");
        return false;
    };

    // Inputs.
    int location = 0;
    // Vertex inputs get locations 0, 1, 2 and so on in the order SPIRV-Cross lists them, and the
    // input table records each location. Pixel inputs lose their location because the wrapper
    // main() feeds them from the varyings.
    for (const spirv_cross::Resource& r : res.stage_inputs) {
        // Upper-cased so that vpos and vface are recognised in any case.
        const std::string text = detail::ToUpper(cross.get_decoration_string(r.id, spv::DecorationUserSemantic));
        if (!vertex && (text == "VPOS" || text == "VFACE")) {
            // Pixel position with Direct3D's integer pixel centres; facing as +1 / -1.
            const std::string local = "vin_" + text;
            cross.set_name(r.id, local);
            // The outer text of these two is a GLSL expression rather than a varying; FinishGlsl
            // reads their local type from the emitted declaration.
            tr.pixelInputs.push_back({local, {}, text == "VPOS" ? "(gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0))"
                                                                : "vec4(gl_FrontFacing ? 1.0 : -1.0)",
                                      false});
            continue;
        }
        Semantic sem;
        if (!semanticOf(r, "input", sem))
            return false;
        if (vertex) {
            const std::string name = "in_" + SemanticName(sem);
            cross.set_name(r.id, name);
            cross.set_decoration(r.id, spv::DecorationLocation, static_cast<uint32_t>(location));
            shader.inputs.push_back({sem, location, name});
            ++location;
        } else {
            // A pixel shader may not read POSITION; only VPOS gives the pixel position.
            if (sem.usage == Usage::Position) {
                AppendError(errors, fileName, 1, 1, kHlslErrSemantic,
                            "invalid input semantic 'POSITION': pixel shaders read VPOS");
                return false;
            }
            const std::string local = "vin_" + SemanticName(sem);
            cross.set_name(r.id, local);
            cross.unset_decoration(r.id, spv::DecorationLocation);
            // The vin_ variable becomes a global that the wrapper fills from the vec4 varying. The
            // input table lists the varying with location -1, as it carries a name rather than a
            // location.
            tr.pixelInputs.push_back({local, {}, VaryingName(sem), false});
            shader.inputs.push_back({sem, -1, VaryingName(sem)});
        }
    }

    // Outputs.
    for (const spirv_cross::Resource& r : res.stage_outputs) {
        Semantic sem;
        if (!semanticOf(r, "output", sem))
            return false;
        if (vertex) {
            // Only POSITION0 becomes gl_Position; POSITION1 and up fall to the last branch and
            // travel as ordinary varyings.
            if (sem.usage == Usage::Position && sem.index == 0) {
                cross.unset_decoration(r.id, spv::DecorationLocation);
                cross.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInPosition);
                shader.outputs.push_back({sem, -1, "gl_Position"});
            } else if (sem.usage == Usage::PSize) {
                cross.unset_decoration(r.id, spv::DecorationLocation);
                cross.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInPointSize);
                shader.outputs.push_back({sem, -1, "gl_PointSize"});
            } else {
                const std::string local = "vout_" + SemanticName(sem);
                cross.set_name(r.id, local);
                cross.unset_decoration(r.id, spv::DecorationLocation);
                // Colour outputs of profiles below 3.0 get clampColor, so the wrapper clamps them
                // to 0..1 on their way into the varying.
                tr.vertexOutputs.push_back({local, {}, VaryingName(sem), sem.usage == Usage::Color && profile.major < 3});
                shader.outputs.push_back({sem, -1, VaryingName(sem)});
            }
        } else {
            // COLOR0-COLOR3 become fragment outputs at a location equal to the index, and DEPTH
            // becomes gl_FragDepth. Any other pixel output, COLOR4 included, fails the
            // translation.
            if (sem.usage == Usage::Color && sem.index < 4) {
                const std::string name = "out_" + SemanticName(sem);
                cross.set_name(r.id, name);
                cross.set_decoration(r.id, spv::DecorationLocation, sem.index);
                shader.outputs.push_back({sem, static_cast<int>(sem.index), name});
            } else if (sem.usage == Usage::Depth) {
                cross.unset_decoration(r.id, spv::DecorationLocation);
                cross.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInFragDepth);
                shader.outputs.push_back({sem, -1, "gl_FragDepth"});
            } else {
                AppendError(errors, fileName, 1, 1, kHlslErrSemantic,
                            "invalid output semantic '" + SemanticName(sem) + "'");
                return false;
            }
        }
    }
    // Outputs that are already built-ins in the SPIR-V are not among the stage outputs above, so
    // depth and position written that way are added to the output table here.
    for (const spirv_cross::BuiltInResource& b : res.builtin_outputs) {
        if (!vertex && b.builtin == spv::BuiltInFragDepth)
            shader.outputs.push_back({{Usage::Depth, 0}, -1, "gl_FragDepth"});
        if (vertex && b.builtin == spv::BuiltInPosition)
            shader.outputs.push_back({{Usage::Position, 0}, -1, "gl_Position"});
    }
    return true;
}

// The uniform block with its members in offset order: GLSL wants explicit offsets to rise, while
// Direct3D may have put a later-declared constant on a lower register.
void SortBlockMembers(std::string& glsl, const std::string& blockName)
{
    // Expects the block written as "uniform Name\n{\n" with one member per line; if that text or
    // the closing brace is not found, the GLSL is left unchanged.
    const std::size_t head = glsl.find("uniform " + blockName + "\n{\n");
    if (head == std::string::npos)
        return;
    const std::size_t bodyStart = glsl.find("{\n", head) + 2;
    const std::size_t bodyEnd = glsl.find("\n}", bodyStart);
    if (bodyEnd == std::string::npos)
        return;
    std::vector<std::pair<unsigned, std::string>> members;
    // The body is taken with its last newline so that every member line is read. A line without an
    // offset sorts as 0 and moves ahead of all offset lines, and stable_sort keeps equal offsets
    // in their order. For members at offsets 80 then 16, the line for 16 is written first.
    std::istringstream in(glsl.substr(bodyStart, bodyEnd - bodyStart + 1));
    static const std::regex kOffset = MakeRegex(R"(offset = (\d+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        const unsigned offset = RegexSearch(line, m, kOffset) ? static_cast<unsigned>(std::stoul(m[1])) : 0;
        members.emplace_back(offset, line);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& m : members)
        body += m.second + "\n";
    glsl.replace(bodyStart, bodyEnd - bodyStart + 1, body);
}

// Turns the declaration "... out vec2 vout_TEXCOORD0;" into a plain global and returns its type.
bool Globalise(std::string& glsl, const std::string& name, std::string& type)
{
    // Looks for " name;" and accepts only a line that also holds an in or out qualifier, skipping
    // uses elsewhere. For "layout(location = 0) out vec2 vout_TEXCOORD0;", the next-to-last word
    // vec2 is the type, and the line becomes "vec2 vout_TEXCOORD0;". The line starts after the
    // preceding newline, or at offset 0 when there is none.
    const std::string tail = " " + name + ";";
    std::size_t pos = 0;
    while ((pos = glsl.find(tail, pos)) != std::string::npos) {
        const std::size_t lineStart = glsl.rfind('\n', pos) + 1;
        const std::size_t lineEnd = pos + tail.size();
        const std::string line = glsl.substr(lineStart, lineEnd - lineStart);
        if (line.find(" in ") != std::string::npos || line.find(" out ") != std::string::npos ||
            line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0) {
            std::istringstream words(line);
            std::vector<std::string> tokens;
            for (std::string w; words >> w;)
                tokens.push_back(w);
            if (tokens.size() < 2)
                return false;
            type = tokens[tokens.size() - 2];
            glsl.replace(lineStart, lineEnd - lineStart, type + " " + name + ";");
            return true;
        }
        pos += tail.size();
    }
    return false;
}

// Widens or narrows between a stage-local value and the vec4 varying.
std::string ToVec4(const std::string& type, const std::string& value)
{
    // Missing components are 0 and w is 1, so a float v becomes vec4(v, 0.0, 0.0, 1.0) and a vec3
    // becomes vec4(v, 1.0). vec4 and any other type pass unchanged.
    if (type == "float")
        return "vec4(" + value + ", 0.0, 0.0, 1.0)";
    if (type == "vec2")
        return "vec4(" + value + ", 0.0, 1.0)";
    if (type == "vec3")
        return "vec4(" + value + ", 1.0)";
    return value;
}

// Narrows the vec4 varying to the local's width by swizzle: for a vec2, a varying v is read as
// v.xy. Other types read it whole.
std::string FromVec4(const std::string& type, const std::string& value)
{
    if (type == "float")
        return value + ".x";
    if (type == "vec2")
        return value + ".xy";
    if (type == "vec3")
        return value + ".xyz";
    return value;
}

// Sorts the block first. Then, when any pixel input or vertex output needs routing, it renames the
// last main() to hlsl_main() and appends a new main(). That main() copies each varying into its
// now-global local, calls hlsl_main(), and copies each output local into a vec4 varying. The 13
// characters replaced are exactly "\nvoid main()\n".
bool FinishGlsl(std::string& glsl, Translation& tr, std::string& errors, std::string_view fileName)
{
    SortBlockMembers(glsl, tr.shader.blockName);
    const std::size_t mainAt = glsl.rfind("\nvoid main()\n");
    if (mainAt == std::string::npos) {
        AppendError(errors, fileName, 1, 1, kHlslErrTranslation, "translation produced no main()");
        return false;
    }
    // A shader with no routed inputs or outputs (only built-ins, attributes or fragment outputs)
    // needs no wrapper and keeps its main().
    if (tr.vertexOutputs.empty() && tr.pixelInputs.empty())
        return true;
    glsl.replace(mainAt, 13, "\nvoid hlsl_main()\n");
    std::string wrapper = "\n";
    std::string body;
    for (InterfaceFix& fix : tr.pixelInputs) {
        if (!Globalise(glsl, fix.localName, fix.localType)) {
            AppendError(errors, fileName, 1, 1, kHlslErrTranslation, "unsupported pixel shader input '" + fix.localName + "'");
            return false;
        }
        // Only outer names beginning vary_ are declared as inputs; the VPOS and VFACE expressions
        // read built-ins that need no declaration.
        if (fix.outerName.rfind("vary_", 0) == 0)
            wrapper += "in vec4 " + fix.outerName + ";\n";
        body += "    " + fix.localName + " = " + FromVec4(fix.localType, fix.outerName) + ";\n";
    }
    body += "    hlsl_main();\n";
    for (InterfaceFix& fix : tr.vertexOutputs) {
        // Vertex outputs must be float or a vec type so they can widen to vec4; an int or matrix
        // output fails the translation. A pre-3.0 colour output of type vec3 is written as
        // clamp(vec4(vout_COLOR0, 1.0), 0.0, 1.0).
        if (!Globalise(glsl, fix.localName, fix.localType) ||
            (fix.localType != "float" && fix.localType.rfind("vec", 0) != 0)) {
            AppendError(errors, fileName, 1, 1, kHlslErrTranslation, "unsupported vertex shader output '" + fix.localName + "'");
            return false;
        }
        wrapper += "out vec4 " + fix.outerName + ";\n";
        std::string value = ToVec4(fix.localType, fix.localName);
        if (fix.clampColor)
            value = "clamp(" + value + ", 0.0, 1.0)";
        body += "    " + fix.outerName + " = " + value + ";\n";
    }
    glsl += wrapper + "\nvoid main()\n{\n" + body + "}\n";
    return true;
}

}  // namespace

namespace detail {

// One process-wide mutex, created on first use, that serialises the glslang work of the compile
// below. InitGlslangOnce is called under it and runs InitializeProcess a single time however many
// threads compile.
std::mutex& GlslangMutex()
{
    static std::mutex mutex;
    return mutex;
}

void InitGlslangOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

}  // namespace detail

namespace detail {

// Runs the profile check and two source checks first. Parse, link, reflection and SPIR-V
// generation then run under the glslang mutex, and SPIRV-Cross placement, GLSL 3.30 output and the
// wrapper run after the lock is released. Every failure returns at once with errors filled and no
// shader; only the full path sets result.shader.
CompileResult CompileHlslHere(std::string_view source, std::string_view entry, std::string_view profileText,
                              std::string_view fileName)
{
    CompileResult result;
    Profile profile{};
    if (!ParseProfile(profileText, profile, result.errors, fileName))
        return result;
    const EShLanguage language = profile.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    const std::string sourceText(source);
    const std::string nameText(fileName);
    // An empty entry name means main.
    const std::string entryText(entry.empty() ? std::string_view("main") : entry);

    detail::SourceProblem problem;
    // Input that crashes glslang 12 is refused here, in the form of its other errors.
    if (detail::FindUnnamedEntryParameter(sourceText, entryText, problem)) {
        AppendError(result.errors, fileName, problem.line, problem.column, kHlslErrSyntax, problem.message);
        return result;
    }
    if (detail::FindRedefinedGlobal(sourceText, problem)) {
        AppendError(result.errors, fileName, problem.line, problem.column, kHlslErrRedefinition, problem.message);
        return result;
    }

    Translation tr;
    tr.shader.stage = profile.stage;
    tr.shader.major = profile.major;
    tr.shader.minor = profile.minor;
    tr.shader.blockName = detail::BlockName(profile.stage);

    std::vector<unsigned> spirv;
    std::map<std::string, UniformInfo> uniforms;
    {
        // Everything that touches glslang stays inside this scope; only the SPIR-V words and the
        // uniform map leave it.
        std::lock_guard<std::mutex> lock(detail::GlslangMutex());
        detail::InitGlslangOnce();
        glslang::TShader shader(language);
        const char* strings[] = {sourceText.c_str()};
        const int lengths[] = {static_cast<int>(sourceText.size())};
        const char* names[] = {nameText.c_str()};
        shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
        shader.setEntryPoint(entryText.c_str());
        // HLSL input for an OpenGL client, producing SPIR-V 1.0 that carries the
        // hlsl_functionality1 semantic strings PrepareCross reads.
        shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
        shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        shader.setEnvTargetHlslFunctionality1();
        // DX9 compatibility puts glslang's HLSL front end into its Direct3D 9 mode, and
        // HlslOffsets lays out block members by HLSL rules, whose byte offsets ReflectUniforms
        // divides by 16.
        const EShMessages messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                                              EShMsgSpvRules | EShMsgHlslOffsets | EShMsgEnhanced);
        if (!shader.parse(GetDefaultResources(), 110, false, messages)) {
            ConvertInfoLog(shader.getInfoLog(), source, fileName, result.errors);
            return result;
        }
        glslang::TProgram program;
        program.addShader(&shader);
        if (!program.link(messages)) {
            ConvertInfoLog(program.getInfoLog(), source, fileName, result.errors);
            return result;
        }
        // A link that found no function by the entry name is reported as Direct3D's entrypoint
        // error rather than left to fail later.
        if (program.getIntermediate(language)->getNumEntryPoints() == 0) {
            AppendError(result.errors, fileName, 1, 1, kHlslErrEntryPoint, "'" + entryText + "': entrypoint not found");
            return result;
        }
        uniforms = ReflectUniforms(program);
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger);
    }

    // Any std::exception raised by SPIRV-Cross while placing or emitting becomes one translation
    // error at 1:1.
    try {
        spirv_cross::CompilerGLSL cross(std::move(spirv));
        if (!PrepareCross(cross, uniforms, profile, tr, result.errors, fileName))
            return result;
        spirv_cross::CompilerGLSL::Options options;
        options.version = 330;
        options.es = false;
        // Plain desktop GLSL 3.30, with the 420pack extension turned off.
        options.enable_420pack_extension = false;
        cross.set_common_options(options);
        std::string glsl = cross.compile();
        if (!FinishGlsl(glsl, tr, result.errors, fileName))
            return result;
        tr.shader.glsl = std::move(glsl);
    } catch (const std::exception& e) {
        AppendError(result.errors, fileName, 1, 1, kHlslErrTranslation, std::string("translation failed: ") + e.what());
        return result;
    }
    // The finished shader is handed out as shared and immutable.
    result.shader = std::make_shared<const CompiledShader>(std::move(tr.shader));
    return result;
}

}  // namespace detail
}  // namespace platform::shadercompiler

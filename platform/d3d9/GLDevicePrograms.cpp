// Programs of the OpenGL device: generated and translated stages linked and cached, their uniforms.
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/GLConversions.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

using gl::f;
using namespace glconv;

namespace {

// Uniforms of the generated fixed-function program, in the order of Program::Locations.
enum FixedUniform {
    // The order here is the index into Program::Locations and must match kFixedUniformNames entry
    // for entry.
    uWorld, uView, uProj, uWorldView, uNormalMatrix, uTexMatrix, uViewportPT, uPosFixup, uClipPlane, uMatDiffuse,
    uMatAmbient, uMatSpecular, uMatEmissive, uMatPower, uGlobalAmbient, uLightDiffuse, uLightSpecular, uLightAmbient,
    uLightPosition, uLightDirection, uLightAttenuation, uLightSpot, uFogParams, uTextureFactor, uStageConstant,
    uFogColor, uAlphaRef, kFixedUniformCount
};
const char* const kFixedUniformNames[kFixedUniformCount] = {
    "uWorld", "uView", "uProj", "uWorldView", "uNormalMatrix", "uTexMatrix", "uViewportPT", "uPosFixup",
    "uClipPlane", "uMatDiffuse", "uMatAmbient", "uMatSpecular", "uMatEmissive", "uMatPower", "uGlobalAmbient",
    "uLightDiffuse", "uLightSpecular", "uLightAmbient", "uLightPosition", "uLightDirection", "uLightAttenuation",
    "uLightSpot", "uFogParams", "uTextureFactor", "uStageConstant", "uFogColor", "uAlphaRef"};

// These are the indices into Locations for shader programs: sPosFixup is 0 and sClipPlane is 1.
enum ShaderUniform { sPosFixup, sClipPlane, kShaderUniformCount };
const char* const kShaderUniformNames[kShaderUniformCount] = {"uPosFixup", "uClipPlane"};
// Uniform buffer binding points of the vertex and pixel register files.
constexpr GLuint kVertexRegisterBinding = 0, kPixelRegisterBinding = 1;

// Puts the original entry point under another name and wraps it: the wrapper applies the back
// end's raster conventions after the shader has run.
std::string WrapShader(const std::string& glsl, bool vertex)
{
    std::string s = glsl;
    // Only the first "void main(" is renamed. Source without one is returned unchanged, without a
    // wrapper.
    const size_t at = s.find("void main(");
    if (at == std::string::npos)
        return s;
    // The nine characters "void main" are replaced, so "void main(" becomes "void vellmoor_main(".
    s.replace(at, 9, "void vellmoor_main");
    // The vertex wrapper writes six clip distances as the plane dotted with the clip-space
    // position. It then negates y and moves x and y by w times uPosFixup. With a 640-pixel-wide
    // viewport and w = 1, x moves by 1/640 clip units, which is half of a 2/640-unit pixel.
    if (vertex) {
        s += "\nuniform vec2 uPosFixup;\nuniform vec4 uClipPlane[6];\n"
             "void main() {\n  vellmoor_main();\n  vec4 p = gl_Position;\n"
             "  gl_ClipDistance[0] = dot(uClipPlane[0], p);\n  gl_ClipDistance[1] = dot(uClipPlane[1], p);\n"
             "  gl_ClipDistance[2] = dot(uClipPlane[2], p);\n  gl_ClipDistance[3] = dot(uClipPlane[3], p);\n"
             "  gl_ClipDistance[4] = dot(uClipPlane[4], p);\n  gl_ClipDistance[5] = dot(uClipPlane[5], p);\n"
             "  gl_Position = vec4(p.x + p.w * uPosFixup.x, -p.y + p.w * uPosFixup.y, p.z, p.w);\n}\n";
    } else {
        s += "\nvoid main() {\n  vellmoor_main();\n}\n";
    }
    return s;
}

}  // namespace

void GLDevice::BuildFixedKey(FixedFunctionKey& key) const
{
    // Zeroing with memset also clears padding bytes, which matters because keys are compared and
    // looked up byte for byte.
    std::memset(&key, 0, sizeof key);
    const auto& rs = m_state.RenderStates;
    const std::vector<D3DVERTEXELEMENT9>* elements = CurrentElements();
    uint8_t texSizes[8] = {};
    if (elements) {
        for (const D3DVERTEXELEMENT9& e : *elements) {
            // A stream of 0xFF ends the declaration.
            if (e.Stream == 0xFF)
                break;
            if (e.Usage == D3DDECLUSAGE_POSITIONT)
                key.PreTransformed = 1;
            else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0)
                key.HasNormal = 1;
            else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0)
                key.HasDiffuse = 1;
            else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1)
                key.HasSpecular = 1;
            else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) {
                AttribFormat fmt{};
                // A texture coordinate's component count is stored per usage index. The packed
                // BGRA colour type counts as four components.
                if (GetAttribFormat(e.Type, fmt))
                    texSizes[e.UsageIndex] = static_cast<uint8_t>(fmt.Size == GL_BGRA ? 4 : fmt.Size);
            }
        }
    }
    // Pre-transformed vertices are never lit.
    key.Lighting = rs[D3DRS_LIGHTING] && !key.PreTransformed;
    key.NormalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    key.LocalViewer = rs[D3DRS_LOCALVIEWER] != 0;
    key.SpecularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    // For example, with COLORVERTEX on and DIFFUSEMATERIALSOURCE set to COLOR1, but no COLOR0 in
    // the declaration, diffuse falls back to the material.
    auto source = [&](DWORD value) -> uint8_t {
        // Without COLORVERTEX, or without the vertex colour named, the material supplies it.
        if (!rs[D3DRS_COLORVERTEX])
            return D3DMCS_MATERIAL;
        if (value == D3DMCS_COLOR1 && !key.HasDiffuse)
            return D3DMCS_MATERIAL;
        if (value == D3DMCS_COLOR2 && !key.HasSpecular)
            return D3DMCS_MATERIAL;
        return static_cast<uint8_t>(value);
    };
    if (key.Lighting) {
        key.DiffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        key.AmbientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        key.SpecularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
        key.EmissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        // At most eight enabled lights are taken, in the order of m_state.Lights.
        // UploadFixedConstants walks the lights the same way, so the types and uniform slots line
        // up.
        int n = 0;
        for (const auto& entry : m_state.Lights)
            if (entry.Enabled && n < 8)
                key.LightTypes[n++] = static_cast<uint8_t>(entry.Value.Type);
    }
    if (rs[D3DRS_FOGENABLE]) {
        // Table fog takes precedence over vertex fog, and pre-transformed vertices get neither.
        if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE && !key.PreTransformed) {
            key.FogMode = static_cast<uint8_t>(rs[D3DRS_FOGTABLEMODE]);
            key.FogTable = 1;
            // A zero _34 means the projection does not carry z into w, so table fog reads its
            // depth from z.
            key.FogUseZ = m_state.Transforms[D3DTS_PROJECTION]._34 == 0.f;
        } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !key.PreTransformed) {
            key.FogMode = static_cast<uint8_t>(rs[D3DRS_FOGVERTEXMODE]);
            key.FogRange = rs[D3DRS_RANGEFOGENABLE] != 0;
        } else {
            // No fog formula: the vertex's specular alpha is the fog factor.
            key.FogMode = D3DFOG_LINEAR;
            key.FogFromSpecular = 1;
        }
    }
    // With the alpha test off, AlphaFunc stays 0 from the memset.
    if (rs[D3DRS_ALPHATESTENABLE])
        key.AlphaFunc = static_cast<uint8_t>(rs[D3DRS_ALPHAFUNC]);
    // The low six bits give one bit per clip plane.
    key.ClipPlanes = static_cast<uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    key.Flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (UINT i = 0; i < kStages; ++i) {
        const auto& ts = m_state.StageStates[i];
        FixedStageKey& st = key.Stages[i];
        st.ColorOp = static_cast<uint8_t>(ts[D3DTSS_COLOROP]);
        // Stages stop at the first disabled colour operation, so every later stage keeps its
        // zeroed key.
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        st.ColorArg0 = static_cast<uint8_t>(ts[D3DTSS_COLORARG0]);
        st.ColorArg1 = static_cast<uint8_t>(ts[D3DTSS_COLORARG1]);
        st.ColorArg2 = static_cast<uint8_t>(ts[D3DTSS_COLORARG2]);
        st.AlphaOp = static_cast<uint8_t>(ts[D3DTSS_ALPHAOP]);
        st.AlphaArg0 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG0]);
        st.AlphaArg1 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG1]);
        st.AlphaArg2 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG2]);
        st.ResultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
        // Texture is 0 for no texture, 1 for a 2D texture and 2 for a cube map.
        if (const GLTextureStore* t = m_textures[i] ? AsTextureStore(m_textures[i]) : nullptr)
            st.Texture = t->Target == GL_TEXTURE_CUBE_MAP ? 2 : 1;
        // The high 16 bits of TEXCOORDINDEX hold the generation mode, and the low three bits hold
        // the coordinate set.
        st.TexGen = static_cast<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] >> 16);
        st.TexIndex = static_cast<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] & 7);
        const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        st.TransformCount = key.PreTransformed ? 0 : static_cast<uint8_t>(ttff & 0xFF);
        st.InputSize = texSizes[st.TexIndex];
        st.Projected = (ttff & D3DTTFF_PROJECTED) != 0;
        // The divisor is the last component the transform yields, or the last one given.
        const uint8_t components = st.TransformCount ? st.TransformCount : st.InputSize;
        // For example, COUNT3 gives a divisor index of 2 (z). Without a transform, two given
        // components give index 1 (y).
        st.Divisor = components > 1 ? static_cast<uint8_t>(components - 1) : 0;
    }
}

// Both stages are compiled and then linked. On any failure, error receives the driver's log, cut
// to 2047 characters, every object made so far is deleted, and 0 is returned. error may be null.
GLuint GLDevice::Link(const std::string& vs, const std::string& fs,
                      std::string* error)
{
    auto compile = [&](GLenum type, const std::string& source) -> GLuint {
        const GLuint shader = f.CreateShader(type);
        const char* text = source.c_str();
        f.ShaderSource(shader, 1, &text, nullptr);
        f.CompileShader(shader);
        GLint ok = 0;
        f.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            f.GetShaderInfoLog(shader, sizeof log, nullptr, log);
            if (error)
                *error = log;
            f.DeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint v = compile(GL_VERTEX_SHADER, vs);
    if (!v)
        return 0;
    const GLuint p = compile(GL_FRAGMENT_SHADER, fs);
    if (!p) {
        f.DeleteShader(v);
        return 0;
    }
    const GLuint program = f.CreateProgram();
    f.AttachShader(program, v);
    f.AttachShader(program, p);
    f.LinkProgram(program);
    // Detached, the deleted stages go at once: attached, the driver keeps each stage's compiled
    // code beside the linked program for as long as the program lives.
    f.DetachShader(program, v);
    f.DetachShader(program, p);
    f.DeleteShader(v);
    f.DeleteShader(p);
    GLint ok = 0;
    // The link status is queried after detaching; detaching does not change the status or the log.
    f.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        f.GetProgramInfoLog(program, sizeof log, nullptr, log);
        if (error)
            *error = log;
        f.DeleteProgram(program);
        return 0;
    }
    return program;
}

// The key is rebuilt only when the state marked it dirty. m_currentProgram is cleared only when
// the bytes differ, which makes FixedProgram and MixedProgram look the program up again. An empty
// m_keyBytes never matches.
void GLDevice::RefreshFixedKey()
{
    if (m_keyDirty) {
        BuildFixedKey(m_key);
        m_keyDirty = false;
        // A state set again to its value makes the same key: the program stays.
        if (m_keyBytes.size() == sizeof m_key && std::memcmp(m_keyBytes.data(), &m_key, sizeof m_key) == 0)
            return;
        m_keyBytes.assign(reinterpret_cast<const char*>(&m_key), sizeof m_key);
        m_currentProgram = nullptr;
    }
}

// Generated fixed-function shaders name their samplers S0 to S7, and each is set to the texture
// unit with the same number. Uniform1i writes to the current program, so callers make the program
// current first.
void GLDevice::SetStageSamplers(GLuint program)
{
    for (int s = 0; s < 8; ++s) {
        char sampler[16];
        std::snprintf(sampler, sizeof sampler, "S%d", s);
        const GLint loc = f.GetUniformLocation(program, sampler);
        if (loc >= 0)
            f.Uniform1i(loc, s);
    }
}

void GLDevice::SetShaderSamplers(GLuint program, const shadercompiler::CompiledShader& pixel)
{
    // Pixel samplers take the texture unit of their register.
    for (const shadercompiler::ConstantDesc& c : pixel.constants) {
        // Registers outside the device's kSamplers units are skipped.
        if (c.set != shadercompiler::RegisterSet::Sampler || c.registerIndex >= kSamplers)
            continue;
        const GLint loc = f.GetUniformLocation(program, c.glslName.c_str());
        if (loc >= 0)
            f.Uniform1i(loc, static_cast<GLint>(c.registerIndex));
    }
}

GLDevice::Program* GLDevice::FixedProgram()
{
    RefreshFixedKey();
    // The fast path depends on RefreshFixedKey having cleared m_currentProgram whenever the key
    // changed.
    if (m_currentProgram && !m_currentProgrammable) {
        // Passes of the device's own (gamma) may have used another program since.
        m_gl.UseProgram(m_currentProgram->Name);
        return m_currentProgram;
    }
    auto it = m_fixedPrograms.find(m_keyBytes);
    if (it == m_fixedPrograms.end()) {
        // A failure to validate or to link caches nothing, so the build is tried again on the next
        // call.
        if (FAILED(ValidateFixedStages(m_key)))
            return nullptr;
        std::string error;
        const GLuint name = Link(GenerateFixedVertexShader(m_key), GenerateFixedFragmentShader(m_key), &error);
        if (!name) {
            LogPrintf(g_Log, "FAILED to build a fixed-function program: %s\n", error.c_str());
            return nullptr;
        }
        Program program;
        program.Name = name;
        program.Locations.resize(kFixedUniformCount);
        for (int i = 0; i < kFixedUniformCount; ++i)
            program.Locations[i] = f.GetUniformLocation(name, kFixedUniformNames[i]);
        m_gl.UseProgram(name);
        SetStageSamplers(name);
        // The cache is keyed by the key bytes, and the returned pointer refers to the cached
        // entry.
        it = m_fixedPrograms.emplace(m_keyBytes, std::move(program)).first;
    }
    m_currentProgram = &it->second;
    m_currentProgrammable = false;
    m_gl.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

GLDevice::Program* GLDevice::ShaderProgram()
{
    auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    auto* ps = static_cast<GLShader<IDirect3DPixelShader9>*>(m_pixelShader);
    // Both a vertex shader and a pixel shader are required.
    if (!vs || !ps)
        return nullptr;
    // For example, vertex shader Id 3 and pixel shader Id 5 give the key 0x0000000300000005.
    const uint64_t key = (static_cast<uint64_t>(vs->Id) << 32) | ps->Id;
    auto it = m_shaderPrograms.find(key);
    if (it == m_shaderPrograms.end()) {
        std::string error;
        // The vertex GLSL is produced from both compiled shaders, so its outputs can follow what
        // the pixel shader reads.
        const GLuint name = Link(WrapShader(shadercompiler::VertexGlslFor(*vs->Compiled, *ps->Compiled), true),
                                 WrapShader(ps->Compiled->glsl, false), &error);
        Program program;
        program.Name = name;
        // A failed link is cached with Name 0. Later calls then return nullptr at once, without
        // linking or logging again.
        if (!name) {
            LogPrintf(g_Log, "FAILED to link shaders: %s\n", error.c_str());
        } else {
            program.Locations.resize(kShaderUniformCount);
            for (int i = 0; i < kShaderUniformCount; ++i)
                program.Locations[i] = f.GetUniformLocation(name, kShaderUniformNames[i]);
            m_gl.UseProgram(name);
            const std::pair<const shadercompiler::CompiledShader*, GLuint> stages[] = {
                {vs->Compiled.get(), kVertexRegisterBinding}, {ps->Compiled.get(), kPixelRegisterBinding}};
            // Each stage's register block is bound to its own binding point. A block the stage
            // does not declare is skipped.
            for (const auto& [stage, binding] : stages) {
                const GLuint block = f.GetUniformBlockIndex(name, stage->blockName.c_str());
                if (block != GL_INVALID_INDEX)
                    f.UniformBlockBinding(name, block, binding);
            }
            // Vertex texture sampling is not offered, so vertex samplers are left unset.
            SetShaderSamplers(name, *ps->Compiled);
        }
        it = m_shaderPrograms.emplace(key, std::move(program)).first;
    }
    if (!it->second.Name)
        return nullptr;
    m_currentProgram = &it->second;
    m_currentProgrammable = true;
    m_gl.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

GLDevice::Program* GLDevice::MixedProgram()
{
    auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    auto* ps = static_cast<GLShader<IDirect3DPixelShader9>*>(m_pixelShader);
    RefreshFixedKey();
    if (m_currentProgram && !m_currentProgrammable) {
        // Passes of the device's own (gamma) may have used another program since.
        m_gl.UseProgram(m_currentProgram->Name);
        return m_currentProgram;
    }
    // Only the fixed-function stage's part of the key changes its code, but the whole key is cheap.
    const uint32_t id = vs ? vs->Id : ps->Id;
    std::string key = m_keyBytes;
    key.append(reinterpret_cast<const char*>(&id), sizeof id);
    key.push_back(vs ? 'v' : 'p');
    auto it = m_mixedPrograms.find(key);
    if (it == m_mixedPrograms.end()) {
        std::string error;
        GLuint name = 0;
        if (vs) {
            if (FAILED(ValidateFixedStages(m_key)))
                return nullptr;
            // The vertex shader is completed with (0, 0, 0, 1) for what the fixed stage reads and it
            // does not write, as with a pixel shader.
            shadercompiler::CompiledShader reader;
            reader.stage = shadercompiler::ShaderStage::Pixel;
            // A pixel-stage description is built with the fixed fragment shader's varyings as its
            // inputs. substr(5) drops the five-character "vary_" prefix to get the semantic.
            for (const std::string& varying : FixedFragmentVaryings(m_key)) {
                shadercompiler::ShaderIo in;
                shadercompiler::ParseSemantic(std::string_view(varying).substr(5), in.semantic);
                in.glslName = varying;
                reader.inputs.push_back(in);
            }
            name = Link(WrapShader(shadercompiler::VertexGlslFor(*vs->Compiled, reader), true),
                        GenerateFixedFragmentShader(m_key, true), &error);
        } else {
            // The fixed vertex shader is generated to write exactly the pixel shader's "vary_"
            // inputs.
            std::vector<std::string> varyings;
            for (const shadercompiler::ShaderIo& in : ps->Compiled->inputs)
                if (in.glslName.rfind("vary_", 0) == 0)
                    varyings.push_back(in.glslName);
            name = Link(GenerateFixedVertexShader(m_key, varyings), WrapShader(ps->Compiled->glsl, false), &error);
        }
        Program program;
        program.Name = name;
        if (!name) {
            LogPrintf(g_Log, "FAILED to link a shader with the fixed-function stage: %s\n", error.c_str());
        } else {
            program.Locations.resize(kFixedUniformCount);
            for (int i = 0; i < kFixedUniformCount; ++i)
                program.Locations[i] = f.GetUniformLocation(name, kFixedUniformNames[i]);
            m_gl.UseProgram(name);
            const shadercompiler::CompiledShader& stage = vs ? *vs->Compiled : *ps->Compiled;
            const GLuint block = f.GetUniformBlockIndex(name, stage.blockName.c_str());
            if (block != GL_INVALID_INDEX)
                f.UniformBlockBinding(name, block, vs ? kVertexRegisterBinding : kPixelRegisterBinding);
            // The fixed fragment shader samples through S0 to S7, while a pixel shader uses its
            // own sampler registers.
            if (vs) {
                SetStageSamplers(name);
            } else {
                SetShaderSamplers(name, *ps->Compiled);
            }
        }
        // A failed link is cached as in ShaderProgram.
        it = m_mixedPrograms.emplace(key, std::move(program)).first;
    }
    if (!it->second.Name)
        return nullptr;
    m_currentProgram = &it->second;
    m_currentProgrammable = false;  // fixed-function uniforms, uPosFixup among them
    m_gl.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

std::array<std::array<float, 4>, 6> GLDevice::EnabledClipPlanes() const
{
    // A disabled plane is sent as zero: llvmpipe clips on every distance the shader writes.
    std::array<std::array<float, 4>, 6> planes{};
    // For example, a CLIPPLANEENABLE value of 0b101 copies planes 0 and 2. A zero plane always
    // gives a distance of 0, which GL does not clip.
    for (int i = 0; i < 6; ++i)
        if (m_state.RenderStates[D3DRS_CLIPPLANEENABLE] & (1u << i))
            planes[i] = m_state.ClipPlanes[i];
    return planes;
}

// Each program remembers the serial of every group it last received, and a group is sent again
// only when the device's serial differs. After a program switch, only what changed since that
// program last ran is uploaded. Locations of -1 are skipped. The program must be current.
void GLDevice::UploadFixedConstants(Program& program)
{
    auto& up = program.Uploaded;
    const auto& serial = m_groupSerials;
    auto stale = [&](FixedGroup g) {
        if (up[g] == serial[g])
            return false;
        up[g] = serial[g];
        return true;
    };
    const auto& L = program.Locations;
    auto matrix = [&](int u, const D3DMATRIX& m) {
        if (L[u] >= 0)
            f.UniformMatrix4fv(L[u], 1, GL_FALSE, &m._11);
    };
    auto vec4 = [&](int u, const float* v, int count = 1) {
        if (L[u] >= 0)
            f.Uniform4fv(L[u], count, v);
    };
    const auto& rs = m_state.RenderStates;
    const D3DMATRIX& world = m_state.Transforms[D3DTS_WORLD];
    const D3DMATRIX& view = m_state.Transforms[D3DTS_VIEW];
    if (stale(kGroupWorld)) {
        // World is multiplied before view, and the normal matrix is derived from the combined
        // matrix.
        const D3DMATRIX worldView = Multiply(world, view);
        matrix(uWorld, world);
        matrix(uWorldView, worldView);
        matrix(uNormalMatrix, NormalMatrix(worldView));
    }
    if (stale(kGroupViewProj)) {
        matrix(uView, view);
        matrix(uProj, m_state.Transforms[D3DTS_PROJECTION]);
    }
    // The eight texture matrices are uploaded in one call starting at TEXTURE0's, so the eight
    // must lie next to each other in m_state.Transforms.
    if (stale(kGroupTexture) && L[uTexMatrix] >= 0)
        f.UniformMatrix4fv(L[uTexMatrix], 8, GL_FALSE, &m_state.Transforms[D3DTS_TEXTURE0]._11);
    if (stale(kGroupViewport)) {
        const D3DVIEWPORT9& v = m_state.Viewport;
        const float viewport[4] = {static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                                   static_cast<float>(v.Height)};
        vec4(uViewportPT, viewport);
        // UpdateViewportUniforms writes to m_currentProgram, so it must be the program passed in
        // here.
        UpdateViewportUniforms();
    }
    if (stale(kGroupClip))
        vec4(uClipPlane, EnabledClipPlanes()[0].data(), 6);
    if (stale(kGroupMaterial)) {
        vec4(uMatDiffuse, &m_state.Material.Diffuse.r);
        vec4(uMatAmbient, &m_state.Material.Ambient.r);
        vec4(uMatSpecular, &m_state.Material.Specular.r);
        vec4(uMatEmissive, &m_state.Material.Emissive.r);
        if (L[uMatPower] >= 0)
            f.Uniform1f(L[uMatPower], m_state.Material.Power);
    }
    // stale() runs first, so the light group counts as sent even when lighting is off and nothing
    // is uploaded.
    if (stale(kGroupLights) && m_key.Lighting) {
        float diffuse[32] = {}, specular[32] = {}, amb[32] = {}, position[32] = {}, direction[32] = {},
              attenuation[32] = {}, spot[32] = {};
        int n = 0;
        for (const auto& entry : m_state.Lights) {
            if (!entry.Enabled || n >= 8)
                continue;
            const D3DLIGHT9& l = entry.Value;
            std::memcpy(diffuse + n * 4, &l.Diffuse, 16);
            std::memcpy(specular + n * 4, &l.Specular, 16);
            std::memcpy(amb + n * 4, &l.Ambient, 16);
            // Lights are given in world space; lighting runs in camera space.
            const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
            const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
            for (int j = 0; j < 3; ++j) {
                // The position is transformed by the view matrix as a row vector, including its
                // translation row. The direction is transformed without translation.
                position[n * 4 + j] = p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
                direction[n * 4 + j] = d[0] * view.m[0][j] + d[1] * view.m[1][j] + d[2] * view.m[2][j];
            }
            // A range of 0 or less becomes 3.4e38, which leaves the light unlimited.
            position[n * 4 + 3] = l.Range > 0.f ? l.Range : 3.4e38f;
            attenuation[n * 4 + 0] = l.Attenuation0;
            attenuation[n * 4 + 1] = l.Attenuation1;
            attenuation[n * 4 + 2] = l.Attenuation2;
            attenuation[n * 4 + 3] = l.Falloff;
            // The spot values are the cosines of the half-angles. For example, a Theta of π/2
            // gives cos(π/4) ≈ 0.707.
            spot[n * 4 + 0] = std::cos(l.Theta / 2.f);
            spot[n * 4 + 1] = std::cos(l.Phi / 2.f);
            ++n;
        }
        vec4(uLightDiffuse, diffuse, 8);
        vec4(uLightSpecular, specular, 8);
        vec4(uLightAmbient, amb, 8);
        vec4(uLightPosition, position, 8);
        vec4(uLightDirection, direction, 8);
        vec4(uLightAttenuation, attenuation, 8);
        vec4(uLightSpot, spot, 8);
    }
    if (stale(kGroupMisc)) {
        float color[4];
        ColorFloats(rs[D3DRS_AMBIENT], color);
        vec4(uGlobalAmbient, color);
        // These render states hold the bit patterns of floats, which BitsFloat reinterprets.
        const float fog[4] = {BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]),
                              BitsFloat(rs[D3DRS_FOGDENSITY]), 0.f};
        vec4(uFogParams, fog);
        ColorFloats(rs[D3DRS_TEXTUREFACTOR], color);
        vec4(uTextureFactor, color);
        float constants[32];
        for (int i = 0; i < 8; ++i)
            ColorFloats(m_state.StageStates[i][D3DTSS_CONSTANT], constants + i * 4);
        vec4(uStageConstant, constants, 8);
        ColorFloats(rs[D3DRS_FOGCOLOR], color);
        vec4(uFogColor, color);
        if (L[uAlphaRef] >= 0)
            f.Uniform1f(L[uAlphaRef], static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
    }
}

void GLDevice::UpdateViewportUniforms()
{
    // Half a pixel of the viewport in clip units (Direct3D's pixel centres sit on integers).
    const GLint location = m_currentProgram->Locations[m_currentProgrammable ? int{sPosFixup} : int{uPosFixup}];
    if (location >= 0) {
        const float fixup[2] = {1.f / static_cast<float>(m_state.Viewport.Width),
                                1.f / static_cast<float>(m_state.Viewport.Height)};
        f.Uniform2fv(location, 1, fixup);
    }
}

// The register buffers are brought up to date first. The viewport fixup and the clip planes are
// then sent by serial, as on the fixed-function path.
void GLDevice::UploadShaderConstants(Program& program)
{
    BindRegisterFiles();
    auto& up = program.Uploaded;
    if (up[kGroupViewport] != m_groupSerials[kGroupViewport]) {
        up[kGroupViewport] = m_groupSerials[kGroupViewport];
        UpdateViewportUniforms();
    }
    if (up[kGroupClip] != m_groupSerials[kGroupClip]) {
        up[kGroupClip] = m_groupSerials[kGroupClip];
        if (program.Locations[sClipPlane] >= 0)
            f.Uniform4fv(program.Locations[sClipPlane], 6, EnabledClipPlanes()[0].data());
    }
}

void GLDevice::UploadRegisters(bool pixel)
{
    namespace sc = shadercompiler;
    // Index 1 holds the pixel file's state and buffer, and index 0 the vertex file's.
    // BufferSubData writes to the buffer bound here.
    RegisterUpload& dirty = m_registerDirty[pixel ? 1 : 0];
    const RegisterFile& file = pixel ? m_state.Pixel : m_state.Vertex;
    m_gl.BindUniformBuffer(m_registerBuffers[pixel ? 1 : 0]);
    // The buffers stay allocated; only what changed is written (unset registers read zero).
    const UINT floatRegisters = std::min<UINT>(static_cast<UINT>(file.Floats.size() / 4), sc::kFloatRegisterCount);
    // Only the dirty float range [Begin, End) is written, clipped to the registers that exist. For
    // example, registers 10 to 12 write 32 bytes at kFloatRegistersOffset + 160.
    const UINT end = std::min(dirty.Floats.End, floatRegisters);
    if (end > dirty.Floats.Begin)
        f.BufferSubData(GL_UNIFORM_BUFFER, sc::kFloatRegistersOffset + dirty.Floats.Begin * 16,
                        (end - dirty.Floats.Begin) * 16, file.Floats.data() + dirty.Floats.Begin * 4);
    if (dirty.Ints)
        f.BufferSubData(GL_UNIFORM_BUFFER, sc::kIntRegistersOffset,
                        std::min<size_t>(file.Ints.size(), sc::kIntRegisterCount * 4) * sizeof(int), file.Ints.data());
    if (dirty.Bools) {
        const size_t count = std::min<size_t>(file.Bools.size(), sc::kBoolRegisterCount);
        // Each bool takes one 16-byte slot, with its 0 or 1 in the first four bytes.
        // m_registerBytes is reused as the scratch space.
        m_registerBytes.assign(count * 16, 0);
        for (size_t b = 0; b < count; ++b) {
            const uint32_t bit = file.Bools[b] ? 1u : 0u;
            std::memcpy(m_registerBytes.data() + b * 16, &bit, sizeof bit);
        }
        f.BufferSubData(GL_UNIFORM_BUFFER, sc::kBoolRegistersOffset, static_cast<GLsizeiptr>(m_registerBytes.size()),
                        m_registerBytes.data());
    }
    // The dirty ranges and flags are cleared, so unchanged registers are not sent again.
    dirty.Floats = {};
    dirty.Ints = dirty.Bools = false;
}

void GLDevice::BindRegisterFiles()
{
    // The uniform block bindings were set when the device was made and never change.
    for (bool pixel : {false, true}) {
        // The vertex file is checked first, then the pixel file, and each is uploaded only when it
        // has pending changes.
        const RegisterUpload& dirty = m_registerDirty[pixel ? 1 : 0];
        if (!dirty.Floats.Empty() || dirty.Ints || dirty.Bools)
            UploadRegisters(pixel);
    }
}

}  // namespace platform::d3d9

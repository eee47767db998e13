/*
 * Filters OpenGL state calls against a record of what was last sent, so that repeating a value GL
 * already holds costs no driver call. Each setter compares the requested value with its stored
 * copy and a known marker. On a match it returns; otherwise it stores the value, marks it known
 * and issues the GL call through f. The scalar groups share one bitmask of known flags through the
 * Same helper, while capabilities, stencil faces, texture units and bindings keep their own
 * markers. Forget resets every marker, so after GL state changed elsewhere the next call of each
 * kind is sent.
 */
#include "platform/d3d9/GLStateShadow.h"

#include <cstddef>

namespace platform::d3d9 {

using gl::f;

// Unknown is encoded per kind. A 2 in m_enabled never equals the 0 or 1 Enable compares against,
// and a cleared bit in m_knownBits fails Same. kUnknown in the active unit and bindings differs
// from 0, so unbinding with name 0 is still sent once. Samplers use 0 because BindSampler stores
// name plus one.
void GLStateShadow::Forget()
{
    m_enabled.fill(2);
    m_knownBits = 0;
    for (Stencil& s : m_stencil)
        s.FuncKnown = s.OpsKnown = false;
    m_activeUnit = kUnknown;
    m_unitKnown.fill(false);
    m_samplers.fill(0);
    m_program = m_arrayBuffer = m_uniformBuffer = kUnknown;
}

// Maps a capability to its slot in m_enabled. The fixed capabilities take 0 to 7, and
// GL_CLIP_DISTANCE0 to 5 take 8 to 13, e.g. GL_CLIP_DISTANCE2 gives 10. Anything else gives -1,
// leaving slots 14 and 15 unused.
int GLStateShadow::CapabilityIndex(GLenum capability)
{
    switch (capability) {
    case GL_SCISSOR_TEST: return 0;
    case GL_DEPTH_TEST: return 1;
    case GL_POLYGON_OFFSET_FILL: return 2;
    case GL_POLYGON_OFFSET_LINE: return 3;
    case GL_POLYGON_OFFSET_POINT: return 4;
    case GL_BLEND: return 5;
    case GL_CULL_FACE: return 6;
    case GL_STENCIL_TEST: return 7;
    default:
        if (capability >= GL_CLIP_DISTANCE0 && capability < GL_CLIP_DISTANCE0 + 6)
            return 8 + static_cast<int>(capability - GL_CLIP_DISTANCE0);
        return -1;
    }
}

void GLStateShadow::Enable(GLenum capability, bool on)
{
    const int i = CapabilityIndex(capability);
    // A capability without a slot is never recorded, so its enable or disable is sent every time.
    if (i >= 0 && m_enabled[static_cast<std::size_t>(i)] == (on ? 1 : 0))
        return;
    if (i >= 0)
        m_enabled[static_cast<std::size_t>(i)] = on ? 1 : 0;
    if (on)
        f.Enable(capability);
    else
        f.Disable(capability);
}

namespace {

// True when the group was known with the same value; otherwise stores the value and marks it known.
template <class T>
bool Same(uint32_t& known, uint32_t bit, T& slot, const T& value)
{
    if ((known & bit) && slot == value)
        return true;
    slot = value;
    known |= bit;
    return false;
}

}  // namespace

void GLStateShadow::Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // Same stores the new value before the call is made, so the record already matches what GL
    // receives.
    if (!Same(m_knownBits, kViewport, m_viewport, std::array<GLint, 4>{x, y, width, height}))
        f.Viewport(x, y, width, height);
}

void GLStateShadow::DepthRange(float nearZ, float farZ)
{
    if (!Same(m_knownBits, kDepthRange, m_depthRange, std::array<float, 2>{nearZ, farZ}))
        f.DepthRange(nearZ, farZ);
}

void GLStateShadow::Scissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!Same(m_knownBits, kScissor, m_scissor, std::array<GLint, 4>{x, y, width, height}))
        f.Scissor(x, y, width, height);
}

void GLStateShadow::DepthFunc(GLenum func)
{
    if (!Same(m_knownBits, kDepthFunc, m_depthFunc, static_cast<uint32_t>(func)))
        f.DepthFunc(func);
}

void GLStateShadow::DepthMask(bool on)
{
    if (!Same(m_knownBits, kDepthMask, m_depthMask, on ? 1u : 0u))
        f.DepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLStateShadow::PolygonOffset(float factor, float units)
{
    if (!Same(m_knownBits, kPolygonOffset, m_polygonOffset, std::array<float, 2>{factor, units}))
        f.PolygonOffset(factor, units);
}

void GLStateShadow::BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha)
{
    if (!Same(m_knownBits, kBlendFunc, m_blendFunc, std::array<GLenum, 4>{src, dst, srcAlpha, dstAlpha}))
        f.BlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
}

void GLStateShadow::BlendEquation(GLenum color, GLenum alpha)
{
    if (!Same(m_knownBits, kBlendEquation, m_blendEquation, std::array<GLenum, 2>{color, alpha}))
        f.BlendEquationSeparate(color, alpha);
}

void GLStateShadow::BlendColor(uint32_t argb)
{
    if (Same(m_knownBits, kBlendColor, m_blendColor, argb))
        return;
    // The cache keeps the packed value, while GL gets each byte over 255 in RGBA order, e.g.
    // 0x80FF0000 gives 1, 0, 0 and 128/255 ≈ 0.502.
    f.BlendColor(((argb >> 16) & 0xFF) / 255.f, ((argb >> 8) & 0xFF) / 255.f, (argb & 0xFF) / 255.f,
                 ((argb >> 24) & 0xFF) / 255.f);
}

void GLStateShadow::ColorMask(unsigned rgba)
{
    // Only the low four bits are kept and compared, so higher bits in rgba never cause a resend.
    if (Same(m_knownBits, kColorMask, m_colorMask, static_cast<uint32_t>(rgba & 0xF)))
        return;
    f.ColorMask(rgba & 1 ? GL_TRUE : GL_FALSE, rgba & 2 ? GL_TRUE : GL_FALSE, rgba & 4 ? GL_TRUE : GL_FALSE,
                rgba & 8 ? GL_TRUE : GL_FALSE);
}

void GLStateShadow::CullFace(GLenum face)
{
    if (!Same(m_knownBits, kCullFace, m_cullFace, static_cast<uint32_t>(face)))
        f.CullFace(face);
}

void GLStateShadow::StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask)
{
    // GL_BACK uses slot 1 and every other face value slot 0. Func and ops carry separate known
    // flags, so setting one does not vouch for the other.
    Stencil& s = m_stencil[face == GL_BACK ? 1 : 0];
    if (s.FuncKnown && s.Func == func && s.Ref == ref && s.Mask == mask)
        return;
    s.Func = func;
    s.Ref = ref;
    s.Mask = mask;
    s.FuncKnown = true;
    f.StencilFuncSeparate(face, func, ref, mask);
}

void GLStateShadow::StencilOp(GLenum face, GLenum fail, GLenum zfail, GLenum pass)
{
    Stencil& s = m_stencil[face == GL_BACK ? 1 : 0];
    if (s.OpsKnown && s.Ops[0] == fail && s.Ops[1] == zfail && s.Ops[2] == pass)
        return;
    s.Ops[0] = fail;
    s.Ops[1] = zfail;
    s.Ops[2] = pass;
    s.OpsKnown = true;
    f.StencilOpSeparate(face, fail, zfail, pass);
}

void GLStateShadow::StencilMask(GLuint mask)
{
    if (!Same(m_knownBits, kStencilMask, m_stencilMask, static_cast<uint32_t>(mask)))
        f.StencilMask(mask);
}

void GLStateShadow::PolygonMode(GLenum mode)
{
    if (!Same(m_knownBits, kPolygonMode, m_polygonMode, static_cast<uint32_t>(mode)))
        f.PolygonMode(GL_FRONT_AND_BACK, mode);
}

void GLStateShadow::PointSize(float size)
{
    if (!Same(m_knownBits, kPointSize, m_pointSize, size))
        f.PointSize(size);
}

void GLStateShadow::ActiveTexture(unsigned unit)
{
    if (m_activeUnit == unit)
        return;
    m_activeUnit = unit;
    f.ActiveTexture(GL_TEXTURE0 + unit);
}

void GLStateShadow::BindTexture(unsigned unit, GLenum target, GLuint name)
{
    // The target is compared too, because the same name under another target is a different
    // binding.
    if (unit < kUnits && m_unitKnown[unit] && m_textures[unit] == name && m_targets[unit] == target)
        return;
    // glBindTexture acts on the active unit, so the unit is selected first. It stays selected
    // afterwards, which later ActiveTexture calls see through m_activeUnit.
    ActiveTexture(unit);
    f.BindTexture(target, name);
    // Units at or past kUnits are still bound but not recorded, so binds to them are sent every
    // time.
    if (unit < kUnits) {
        // A unit holds one texture per target; the shadow keeps the last one bound, which is the
        // one draws use.
        m_textures[unit] = name;
        m_targets[unit] = target;
        m_unitKnown[unit] = true;
    }
}

void GLStateShadow::BindSampler(unsigned unit, GLuint sampler)
{
    // Names are stored plus one so that 0 can mean unknown after Forget; binding sampler 0 stores
    // 1.
    if (unit >= kUnits || m_samplers[unit] == sampler + 1)
        return;
    m_samplers[unit] = sampler + 1;  // 0: unknown
    f.BindSampler(unit, sampler);
}

void GLStateShadow::TextureDeleted(GLuint name)
{
    // Marks the unit unknown rather than empty, so a later bind of a texture that reuses this name
    // is sent again.
    for (unsigned unit = 0; unit < kUnits; ++unit)
        if (m_textures[unit] == name)
            m_unitKnown[unit] = false;
}

void GLStateShadow::UseProgram(GLuint program)
{
    // m_program starts as kUnknown, so the first UseProgram, even with 0, reaches GL; the two
    // buffer bindings below work the same way.
    if (m_program == program)
        return;
    m_program = program;
    f.UseProgram(program);
}

void GLStateShadow::BindArrayBuffer(GLuint buffer)
{
    if (m_arrayBuffer == buffer)
        return;
    m_arrayBuffer = buffer;
    f.BindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GLStateShadow::BindUniformBuffer(GLuint buffer)
{
    if (m_uniformBuffer == buffer)
        return;
    m_uniformBuffer = buffer;
    f.BindBuffer(GL_UNIFORM_BUFFER, buffer);
}

}  // namespace platform::d3d9

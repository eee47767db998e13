#pragma once
// What the OpenGL device last sent to GL, so that a value GL already holds is not sent again
// (internal to platform/d3d9). Every GL call of the device that changes one of these states goes
// through here; after anything else touched them, Forget makes the next call send again.

#include "platform/d3d9/GLFunctions.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

class GLStateShadow {
public:
    static constexpr unsigned kUnits = 16;

    // Everything unknown: the next call of each kind is sent.
    void Forget();

    void Enable(GLenum capability, bool on);
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void DepthRange(float nearZ, float farZ);
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void DepthFunc(GLenum func);
    void DepthMask(bool on);
    void PolygonOffset(float factor, float units);
    void BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void BlendEquation(GLenum color, GLenum alpha);
    void BlendColor(uint32_t argb);
    void ColorMask(unsigned rgba);  // bit 0 red ... bit 3 alpha
    void CullFace(GLenum face);
    void StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask);  // GL_FRONT or GL_BACK
    void StencilOp(GLenum face, GLenum fail, GLenum zfail, GLenum pass);
    void StencilMask(GLuint mask);
    void PolygonMode(GLenum mode);
    void PointSize(float size);

    void ActiveTexture(unsigned unit);
    void BindTexture(unsigned unit, GLenum target, GLuint name);
    void BindSampler(unsigned unit, GLuint sampler);
    // A texture name is gone: units holding it count as empty.
    void TextureDeleted(GLuint name);
    void UseProgram(GLuint program);
    void BindArrayBuffer(GLuint buffer);
    void BindUniformBuffer(GLuint buffer);

private:
    static int CapabilityIndex(GLenum capability);

    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    std::array<uint8_t, 16> m_enabled{};  // 0 off, 1 on, 2 unknown
    std::array<GLint, 4> m_viewport{}, m_scissor{};
    std::array<float, 2> m_depthRange{}, m_polygonOffset{};
    std::array<GLenum, 4> m_blendFunc{};
    std::array<GLenum, 2> m_blendEquation{};
    uint32_t m_blendColor = 0, m_colorMask = 0, m_depthFunc = 0, m_depthMask = 0, m_cullFace = 0;
    struct Stencil {
        GLenum Func = 0;
        GLint Ref = 0;
        GLuint Mask = 0;
        GLenum Ops[3] = {};
        bool FuncKnown = false, OpsKnown = false;
    };
    Stencil m_stencil[2];
    uint32_t m_stencilMask = 0, m_polygonMode = 0;
    float m_pointSize = 0.f;
    bool m_known = false;  // the scalar states above hold what GL has
    unsigned m_activeUnit = kUnknown;
    std::array<GLuint, kUnits> m_textures{}, m_samplers{};
    std::array<GLenum, kUnits> m_targets{};
    std::array<bool, kUnits> m_unitKnown{};
    uint32_t m_program = kUnknown, m_arrayBuffer = kUnknown, m_uniformBuffer = kUnknown;
    // Known-ness per group of scalar state, cleared by Forget.
    enum : uint32_t {
        kViewport = 1, kDepthRange = 2, kScissor = 4, kDepthFunc = 8, kDepthMask = 16, kPolygonOffset = 32,
        kBlendFunc = 64, kBlendEquation = 128, kBlendColor = 256, kColorMask = 512, kCullFace = 1024,
        kStencilMask = 2048, kPolygonMode = 4096, kPointSize = 8192
    };
    uint32_t m_knownBits = 0;
};

}  // namespace platform::d3d9

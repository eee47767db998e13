// The gamma ramp of the OpenGL device: applied to the picture Present shows in the window, never to
// the monitor (other programs and other screens keep their colours). Read-backs of the presented
// frame (screenshots) stay without it, as a ramp in the display hardware would leave them.
#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/desktop/GLWindow.h"

#include <vector>

namespace platform::d3d9 {

using gl::f;

namespace {

// One triangle over the whole window; the back buffer keeps Direct3D's top-down rows.
const char* const kGammaVertexShader = R"(#version 330 core
out vec2 uv;
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Each channel is clamped to 0..1, scaled to 0..255 and rounded to the nearest ramp entry, then
// read from that entry's matching channel of the 256×1 ramp texture. For example, 0.5 gives
// int(128.0) = 128. Alpha is always written as 1.
const char* const kGammaFragmentShader = R"(#version 330 core
uniform sampler2D frame;
uniform sampler2D ramp;
in vec2 uv;
out vec4 color;
float Mapped(float value, int channel)
{
    int index = int(clamp(value, 0.0, 1.0) * 255.0 + 0.5);
    return texelFetch(ramp, ivec2(index, 0), 0)[channel];
}
void main()
{
    vec3 c = texture(frame, uv).rgb;
    color = vec4(Mapped(c.r, 0), Mapped(c.g, 1), Mapped(c.b, 2), 1.0);
}
)";

}  // namespace

// The ramp counts as the identity when the high byte of every 16-bit entry equals its index; for
// example, red[200] must lie in 0xC800..0xC8FF. Low bytes are ignored, as the ramp texture drops
// them too. The loop returns true at the first entry that differs.
bool GLDevice::GammaChangesColours() const
{
    for (int i = 0; i < 256; ++i)
        if (m_gamma.red[i] >> 8 != i || m_gamma.green[i] >> 8 != i || m_gamma.blue[i] >> 8 != i)
            return true;
    return false;
}

// The caller must already have the frame bound as GL_READ_FRAMEBUFFER, as ShowInWindow does. A
// false result means nothing was drawn, so the caller falls back to a plain blit. width and height
// are the frame's size; windowWidth and windowHeight are the drawable's size.
bool GLDevice::PresentThroughGamma(GLint width, GLint height, int windowWidth, int windowHeight)
{
    // A failed link is never retried, so every later present shows the picture without the ramp.
    if (m_gammaFailed)
        return false;
    if (!m_gammaProgram) {
        std::string error;
        m_gammaProgram = Link(kGammaVertexShader, kGammaFragmentShader, &error);
        if (!m_gammaProgram) {
            m_gammaFailed = true;
            LogPrintf(g_Log, "FAILED to build the gamma program; the picture is shown without the ramp: %s\n",
                      error.c_str());
            return false;
        }
        // The sampler uniforms are set once, while the program is current: the frame reads from
        // unit 0 and the ramp from unit 1, matching the binds made below.
        m_gl.UseProgram(m_gammaProgram);
        f.Uniform1i(f.GetUniformLocation(m_gammaProgram, "frame"), 0);
        f.Uniform1i(f.GetUniformLocation(m_gammaProgram, "ramp"), 1);
        f.GenTextures(1, &m_gammaRamp);
        f.GenTextures(1, &m_gammaFrame);
        f.GenFramebuffers(1, &m_gammaFbo);
        f.GenVertexArrays(1, &m_gammaVao);
    }
    // The texture is rebuilt only after SetGammaRamp has stored a new ramp. Each 16-bit entry is
    // cut to its high byte, so 0xFFFF becomes 255.
    if (m_gammaRampDirty) {
        uint8_t texels[256 * 4];
        for (int i = 0; i < 256; ++i) {
            texels[i * 4 + 0] = static_cast<uint8_t>(m_gamma.red[i] >> 8);
            texels[i * 4 + 1] = static_cast<uint8_t>(m_gamma.green[i] >> 8);
            texels[i * 4 + 2] = static_cast<uint8_t>(m_gamma.blue[i] >> 8);
            texels[i * 4 + 3] = 255;
        }
        m_gl.BindTexture(1, GL_TEXTURE_2D, m_gammaRamp);
        m_gl.ActiveTexture(1);  // the bind is skipped when the unit holds it already
        // One row is 256 RGBA8 texels, which is 1024 bytes, so an unpack alignment of 4 adds no
        // padding.
        f.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // With a single level, MAX_LEVEL 0 makes the texture complete under the default
        // minification filter. An incomplete texture would sample as black through texelFetch.
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        m_gammaRampDirty = false;
    }
    // The back buffer is copied, so the device's own textures and render targets stay as they are.
    m_gl.BindTexture(0, GL_TEXTURE_2D, m_gammaFrame);
    // Storage is allocated again only when the back buffer's size changes. It is left
    // uninitialised because the blit below fills it.
    if (m_gammaFrameWidth != width || m_gammaFrameHeight != height) {
        m_gl.ActiveTexture(0);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Linear filtering smooths the stretch when the window differs in size from the frame.
        // Clamping keeps the edge texels from wrapping to the opposite side.
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        m_gammaFrameWidth = width;
        m_gammaFrameHeight = height;
    }
    // The copy goes through m_gammaFbo into m_gammaFrame. The read framebuffer stays as the caller
    // bound it, and the copy is 1:1, so GL_NEAREST loses nothing.
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gammaFbo);
    f.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_gammaFrame, 0);
    f.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    // Every state that could cut or alter the full-window triangle is switched off: blending,
    // depth, stencil, culling, scissor and the six clip distances.
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST})
        m_gl.Enable(capability, false);
    for (GLenum plane = 0; plane < 6; ++plane)
        m_gl.Enable(GL_CLIP_DISTANCE0 + plane, false);
    m_gl.ColorMask(0xF);
    m_gl.PolygonMode(GL_FILL);
    // The viewport spans the whole drawable, so the triangle stretches the frame over the window.
    // The vertex shader's uv handles the row flip.
    m_gl.Viewport(0, 0, windowWidth, windowHeight);
    m_gl.UseProgram(m_gammaProgram);
    // No sampler objects are bound, so each texture's own parameters apply, such as linear
    // filtering for the frame.
    m_gl.BindSampler(0, 0);
    m_gl.BindSampler(1, 0);
    m_gl.BindTexture(1, GL_TEXTURE_2D, m_gammaRamp);
    f.BindVertexArray(m_gammaVao);
    f.DrawArrays(GL_TRIANGLES, 0, 3);
    // The device's vertex array is bound again for its next draw.
    f.BindVertexArray(m_vao);
    // Everything the draws set comes back through the state shadow before the next draw.
    m_dirty = kDirtyAllGroups;
    // The framebuffer bindings changed here, so the device binds its render targets again before
    // it draws.
    m_targetsDirty = true;
    return true;
}

// The window's back buffer is read after HandOverLateFrame and the presenter's WaitIdle have run.
// The function returns false when there is no window or the drawable has no area. Otherwise it
// returns the pixels in top-down rows, with the top byte of each pixel set.
bool GLDevice::WindowPixels(UINT* width, UINT* height, std::vector<uint32_t>* pixels)
{
    if (!m_window)
        return false;
    HandOverLateFrame();
    if (m_presenter)
        m_presenter->WaitIdle();
    int ww = 0, wh = 0;
    m_window->GetDrawableSize(&ww, &wh);
    if (ww <= 0 || wh <= 0)
        return false;
    std::vector<uint32_t> rows(static_cast<size_t>(ww) * static_cast<size_t>(wh));
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    f.ReadBuffer(GL_BACK);
    f.PixelStorei(GL_PACK_ALIGNMENT, 4);
    f.ReadPixels(0, 0, ww, wh, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    // The read framebuffer binding changed, so the targets are marked for binding again.
    m_targetsDirty = true;
    *width = static_cast<UINT>(ww);
    *height = static_cast<UINT>(wh);
    pixels->resize(rows.size());
    // For example, with wh = 4, output row 0 takes GL row 3 and output row 3 takes GL row 0.
    for (int y = 0; y < wh; ++y)  // GL's rows are bottom-up
        for (int x = 0; x < ww; ++x)
            (*pixels)[static_cast<size_t>(y) * ww + x] = rows[static_cast<size_t>(wh - 1 - y) * ww + x] | 0xFF000000u;
    return true;
}

// Each object is deleted only if it exists. All names are zeroed afterwards, so a second call
// deletes nothing twice.
void GLDevice::ReleaseGammaObjects()
{
    if (m_gammaProgram)
        f.DeleteProgram(m_gammaProgram);
    for (GLuint* texture : {&m_gammaRamp, &m_gammaFrame})
        if (*texture) {
            // The state shadow forgets the name before it is deleted. Otherwise a new texture that
            // GL hands the same name could have its bind skipped as already done.
            m_gl.TextureDeleted(*texture);
            f.DeleteTextures(1, texture);
        }
    if (m_gammaFbo)
        f.DeleteFramebuffers(1, &m_gammaFbo);
    if (m_gammaVao)
        f.DeleteVertexArrays(1, &m_gammaVao);
    m_gammaProgram = m_gammaRamp = m_gammaFrame = m_gammaFbo = m_gammaVao = 0;
}

}  // namespace platform::d3d9

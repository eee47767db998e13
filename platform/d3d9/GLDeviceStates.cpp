// States of the OpenGL device: the shared state block, and what each change marks for the next draw.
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

bool GLDevice::IsOwnObject(IUnknown* object, const char* what)
{
    // An object is foreign when it is not a GLObject or when its device is another one.
    const auto* own = dynamic_cast<GLObject*>(object);
    if (own && own->Device() == this)
        return true;
    // The refusal is logged once per device, however many foreign binds follow.
    if (!m_foreignObjectLogged) {
        m_foreignObjectLogged = true;
        LogPrintf(g_Log, "FAILED to bind a %s that another or a released device made\n", what);
    }
    return false;
}

HRESULT GLDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* target)
{
    // Index 0 can't be cleared; higher indices may be set to null to detach that target.
    if (index >= m_renderTargets.size() || (index == 0 && !target) || (target && !IsOwnObject(target, "render target")))
        return D3DERR_INVALIDCALL;
    GLSurface* s = target ? AsGLSurface(target) : nullptr;
    // The surface must carry render-target usage, which CreateRenderTarget sets.
    if (target && (!s || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    // Only a different surface marks the targets dirty. Rebinding the same one skips the reattach
    // but still resets viewport and scissor at index 0.
    if (m_renderTargets[index] != target) {
        Replace(m_renderTargets[index], target);
        m_targetsDirty = true;
    }
    if (index == 0 && s) {
        // Direct3D resets the viewport and scissor to the new target.
        const D3DVIEWPORT9 whole = {0, 0, s->Desc().Width, s->Desc().Height, 0.f, 1.f};
        const RECT all = {0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)};
        if (m_state.SetViewport(&whole, 0, 0) == StateChange::Changed) {
            m_dirty |= kDirtyViewport;
            Touch(kGroupViewport);
        }
        if (m_state.SetScissorRect(&all) == StateChange::Changed)
            m_dirty |= kDirtyScissor;
    }
    return D3D_OK;
}

HRESULT GLDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** out)
{
    if (!out || index >= m_renderTargets.size())
        return D3DERR_INVALIDCALL;
    *out = m_renderTargets[index];
    if (!*out)
        return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    GLSurface* s = surface ? AsGLSurface(surface) : nullptr;
    if (surface && (!s || !s->IsDepth() || !IsOwnObject(surface, "depth-stencil surface")))
        return D3DERR_INVALIDCALL;
    // Rebinding the bound surface changes nothing, so depth and stencil state are not sent again.
    if (m_depthStencil == surface)
        return D3D_OK;
    Replace(m_depthStencil, surface);
    m_targetsDirty = true;
    m_dirty |= kDirtyDepth | kDirtyStencil;  // both tests need a depth-stencil surface
    return D3D_OK;
}

HRESULT GLDevice::GetDepthStencilSurface(IDirect3DSurface9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_depthStencil;
    if (!*out)
        return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

bool GLDevice::BindTargets()
{
    // Whatever binds another draw framebuffer marks the targets dirty.
    if (!m_targetsDirty)
        return true;
    // The flag is cleared first, so a failed completeness check is not repeated until something
    // marks the targets dirty again.
    m_targetsDirty = false;
    KeepPresentedFrame();
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    // Only bound targets appear in the draw-buffer list; empty slots stay GL_NONE and have their
    // colour attachment cleared. This stops an attachment left from an earlier set from being
    // drawn to.
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (UINT i = 0; i < m_renderTargets.size(); ++i) {
        if (auto* s = static_cast<GLSurface*>(m_renderTargets[i])) {
            s->Attach(GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            f.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        }
    }
    f.DrawBuffers(4, buffers);
    if (auto* depth = static_cast<GLSurface*>(m_depthStencil))
        depth->Attach(GL_DEPTH_STENCIL_ATTACHMENT);
    else
        f.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // The target size follows render target 0 only.
    if (auto* rt = static_cast<GLSurface*>(m_renderTargets[0])) {
        m_targetWidth = rt->Desc().Width;
        m_targetHeight = rt->Desc().Height;
    }
    // Asking GL makes a threaded GL dispatch wait for its thread: the answers for the sets of
    // targets found complete are kept (completeness follows from the attached surfaces' formats
    // and sizes).
    TargetSet targets{};
    // The key holds each colour target and, in slot 4, the depth surface, with format and size.
    // The same surfaces with the same descriptions find the kept answer without asking GL.
    for (UINT i = 0; i < m_renderTargets.size() && i < 4; ++i)
        if (const auto* rt = static_cast<GLSurface*>(m_renderTargets[i]))
            targets[i] = {rt, rt->Desc().Format, rt->Desc().Width, rt->Desc().Height};
    if (const auto* depth = static_cast<GLSurface*>(m_depthStencil))
        targets[4] = {depth, depth->Desc().Format, depth->Desc().Width, depth->Desc().Height};
    if (std::find(m_completeTargets.begin(), m_completeTargets.end(), targets) != m_completeTargets.end())
        return true;
    const GLenum status = f.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    // An incomplete framebuffer is logged with GL's status and returns false. It is not
    // remembered, so the next check asks GL again.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        LogPrintf(g_Log, "FAILED to complete the framebuffer (0x%x)\n", status);
        return false;
    }
    // At most kKnownTargetSets sets are kept; when full, the oldest is dropped first.
    if (m_completeTargets.size() >= kKnownTargetSets)
        m_completeTargets.erase(m_completeTargets.begin());
    m_completeTargets.push_back(targets);
    return true;
}

HRESULT GLDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    // The state block decides whether the value changed. Only a change marks the viewport for
    // sending and touches its constant group.
    const StateChange change = m_state.SetViewport(viewport, 0, 0);
    if (change == StateChange::Changed) {
        m_dirty |= kDirtyViewport;
        Touch(kGroupViewport);
    }
    return ResultOf(change);
}

HRESULT GLDevice::GetViewport(D3DVIEWPORT9* viewport) { return m_state.GetViewport(viewport); }

HRESULT GLDevice::SetScissorRect(const RECT* rect)
{
    const StateChange change = m_state.SetScissorRect(rect);
    if (change == StateChange::Changed)
        m_dirty |= kDirtyScissor;
    return ResultOf(change);
}

HRESULT GLDevice::GetScissorRect(RECT* rect) { return m_state.GetScissorRect(rect); }

void GLDevice::TouchAllGroups()
{
    // Each fixed-function group from 0 to kFixedGroups - 1 is touched, so all their constants go
    // up again.
    for (int g = 0; g < kFixedGroups; ++g)
        Touch(static_cast<FixedGroup>(g));
}

HRESULT GLDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // An unchanged or refused matrix returns at once, with no group touched.
    const StateChange change = m_state.SetTransform(state, matrix);
    if (change != StateChange::Changed)
        return ResultOf(change);
    // The world matrix changes per draw: only the matrices that depend on it go up again.
    if (state == D3DTS_WORLD) {
        Touch(kGroupWorld);
    } else if (state == D3DTS_VIEW) {
        Touch(kGroupViewProj);
        Touch(kGroupWorld);   // world x view
        Touch(kGroupLights);  // lights go to camera space
    } else if (state == D3DTS_PROJECTION) {
        Touch(kGroupViewProj);
        m_keyDirty = true;  // table fog depends on the kind of projection
    } else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        Touch(kGroupTexture);
    }
    return D3D_OK;
}

HRESULT GLDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    return m_state.GetTransform(state, matrix);
}

HRESULT GLDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3DMATRIX product;
    // The current matrix is fetched first, so an invalid state type fails before matrix is checked
    // for null.
    if (FAILED(m_state.GetTransform(state, &product)) || !matrix)
        return D3DERR_INVALIDCALL;
    // The argument is the left operand and the current matrix the right one. The result goes
    // through SetTransform, so the same groups are touched as by a direct set.
    product = Multiply(*matrix, product);
    return SetTransform(state, &product);
}

HRESULT GLDevice::SetMaterial(const D3DMATERIAL9* material)
{
    const StateChange change = m_state.SetMaterial(material);
    // Only the material constants are refreshed; the generated code stays.
    if (change == StateChange::Changed)
        Touch(kGroupMaterial);
    return ResultOf(change);
}

HRESULT GLDevice::GetMaterial(D3DMATERIAL9* material) { return m_state.GetMaterial(material); }

HRESULT GLDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    const StateChange change = m_state.SetLight(index, light);
    if (change == StateChange::Changed) {
        Touch(kGroupLights);
        m_keyDirty = true;  // the light's type is part of the generated code
    }
    return ResultOf(change);
}

HRESULT GLDevice::GetLight(DWORD index, D3DLIGHT9* light) { return m_state.GetLight(index, light); }

HRESULT GLDevice::LightEnable(DWORD index, BOOL enable)
{
    // Enabling or disabling a light changes both its constants and the set of lights in the
    // generated code.
    const StateChange change = m_state.LightEnable(index, enable);
    if (change == StateChange::Changed) {
        Touch(kGroupLights);
        m_keyDirty = true;
    }
    return ResultOf(change);
}

HRESULT GLDevice::GetLightEnable(DWORD index, BOOL* enable) { return m_state.GetLightEnable(index, enable); }

HRESULT GLDevice::SetClipPlane(DWORD index, const float* plane)
{
    // Plane values go to the clip group; which planes are on is the D3DRS_CLIPPLANEENABLE render
    // state.
    const StateChange change = m_state.SetClipPlane(index, plane);
    if (change == StateChange::Changed)
        Touch(kGroupClip);
    return ResultOf(change);
}

HRESULT GLDevice::GetClipPlane(DWORD index, float* plane) { return m_state.GetClipPlane(index, plane); }

void GLDevice::MarkRenderState(D3DRENDERSTATETYPE state)
{
    // Each render state marks what the next draw needs. A bit in m_dirty is for GL state that
    // ApplyRasterState sends, a touched group for values the generated code reads, and m_keyDirty
    // for changes to the generated code itself.
    switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS: m_dirty |= kDirtyDepth; break;
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_BLENDFACTOR: m_dirty |= kDirtyBlend; break;
    case D3DRS_COLORWRITEENABLE: m_dirty |= kDirtyColorMask; break;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_POINTSIZE: m_dirty |= kDirtyRaster; break;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: m_dirty |= kDirtyStencil; break;
    case D3DRS_SCISSORTESTENABLE: m_dirty |= kDirtyScissor; break;
    case D3DRS_CLIPPLANEENABLE:
        // The clip-plane mask needs all three: the GL clip distances, the generated code and the
        // plane constants.
        m_dirty |= kDirtyClip;
        m_keyDirty = true;
        Touch(kGroupClip);
        break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_ALPHAREF:
    // These states only change constant values, so the generated code stays.
    case D3DRS_AMBIENT: Touch(kGroupMisc); break;
    case D3DRS_LIGHTING:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_SPECULARENABLE:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_SHADEMODE: m_keyDirty = true; break;
    // The rest has no GL state here (dithering, multisampling, patches, ...), or is read at the
    // draw itself (vertex blending, point sprites, W-buffering): nothing to send.
    default: break;
    }
}

HRESULT GLDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // A value equal to the stored one marks nothing.
    const StateChange change = m_state.SetRenderState(state, value);
    if (change == StateChange::Changed)
        MarkRenderState(state);
    return ResultOf(change);
}

HRESULT GLDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    return m_state.GetRenderState(state, value);
}

HRESULT GLDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** out)
{
    // SamplerSlot maps the stage number to an index into m_textures; a negative slot means the
    // number is invalid.
    const int slot = DeviceState::SamplerSlot(stage);
    if (!out || slot < 0)
        return D3DERR_INVALIDCALL;
    *out = m_textures[static_cast<size_t>(slot)];
    // An empty slot returns success with a null *out.
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    const int slot = DeviceState::SamplerSlot(stage);
    // Only a texture this device made, with texture storage, is accepted; null unbinds the slot.
    if (slot < 0 || (texture && (!AsTextureStore(texture) || !IsOwnObject(texture, "texture"))))
        return D3DERR_INVALIDCALL;
    IDirect3DBaseTexture9*& bound = m_textures[static_cast<size_t>(slot)];
    if (bound == texture)
        return D3D_OK;
    const GLTextureStore* before = bound ? AsTextureStore(bound) : nullptr;
    const GLTextureStore* after = texture ? AsTextureStore(texture) : nullptr;
    // The generated code depends on the kind of texture bound. m_keyDirty is set when a slot goes
    // from empty to bound or back, or when the target changes (2D to cube). A texture of the same
    // target swaps without it.
    if (!before || !after || before->Target != after->Target)
        m_keyDirty = true;
    Replace(bound, texture);
    return D3D_OK;
}

HRESULT GLDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    return m_state.GetTextureStageState(stage, type, value);
}

HRESULT GLDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    const StateChange change = m_state.SetTextureStageState(stage, type, value);
    if (change == StateChange::Changed) {
        // D3DTSS_CONSTANT is only a value in the misc constants; every other stage state changes
        // the generated code.
        if (type == D3DTSS_CONSTANT)
            Touch(kGroupMisc);
        else
            m_keyDirty = true;
    }
    return ResultOf(change);
}

HRESULT GLDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    return m_state.GetSamplerState(sampler, type, value);
}

HRESULT GLDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    const StateChange change = m_state.SetSamplerState(sampler, type, value);
    // Each sampler below kSamplers has its own bit (sampler 3 sets bit 3), which makes
    // BindTextures rebuild that unit's sampler object. Higher sampler numbers are stored but mark
    // nothing.
    if (change == StateChange::Changed && sampler < kSamplers)
        m_samplerDirty |= 1u << sampler;
    return ResultOf(change);
}

HRESULT GLDevice::ValidateDevice(DWORD* passes)
{
    // passes is zeroed first, so it reads 0 after any failure and 1 only on success.
    if (passes)
        *passes = 0;
    // Without a pixel shader, the fixed stages are checked through the same kind of key that
    // drawing builds.
    if (!m_pixelShader) {
        FixedFunctionKey key;
        BuildFixedKey(key);
        const HRESULT hr = ValidateFixedStages(key);
        if (FAILED(hr))
            return hr;
    }
    const auto& rs = m_state.RenderStates;
    // Vertex blending without a vertex shader, point sprites and W-buffering are all reported as
    // conflicting render states.
    if (!m_vertexShader && (rs[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE || rs[D3DRS_INDEXEDVERTEXBLENDENABLE]))
        return D3DERR_CONFLICTINGRENDERSTATE;
    if (rs[D3DRS_POINTSPRITEENABLE] || rs[D3DRS_ZENABLE] == D3DZB_USEW)
        return D3DERR_CONFLICTINGRENDERSTATE;
    if (passes)
        *passes = 1;
    return D3D_OK;
}

void GLDevice::ApplyRasterState()
{
    if (!m_dirty)
        return;
    // The mask is copied and cleared at once, and only the groups set in it are sent through m_gl.
    const uint32_t dirty = m_dirty;
    m_dirty = 0;
    const auto& rs = m_state.RenderStates;
    if (dirty & kDirtyViewport) {
        const D3DVIEWPORT9& v = m_state.Viewport;
        m_gl.Viewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
                      static_cast<GLsizei>(v.Height));
        m_gl.DepthRange(v.MinZ, v.MaxZ);
    }
    if (dirty & kDirtyScissor) {
        const RECT& s = m_state.Scissor;
        // The rectangle is sent only while the test is on, with negative sizes clamped to 0. Left
        // 50 and right 40 give width 0.
        m_gl.Enable(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
        if (rs[D3DRS_SCISSORTESTENABLE])
            m_gl.Scissor(s.left, s.top, std::max<LONG>(0, s.right - s.left), std::max<LONG>(0, s.bottom - s.top));
    }
    if (dirty & kDirtyDepth) {
        // Depth test and depth writes stay off while no depth-stencil surface is bound, whatever
        // the render states say. SetDepthStencilSurface marks kDirtyDepth for this reason.
        const bool test = rs[D3DRS_ZENABLE] && m_depthStencil;
        m_gl.Enable(GL_DEPTH_TEST, test);
        if (test)
            m_gl.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        m_gl.DepthMask(rs[D3DRS_ZWRITEENABLE] && m_depthStencil);
        const float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        // Both biases are floats kept in the DWORD render states. A depth bias of 0.0001 becomes
        // about 1677.7 GL units, and the slope factor goes over unchanged.
        const bool offset = bias != 0.f || slope != 0.f;
        m_gl.Enable(GL_POLYGON_OFFSET_FILL, offset);
        m_gl.Enable(GL_POLYGON_OFFSET_LINE, offset);
        m_gl.Enable(GL_POLYGON_OFFSET_POINT, offset);
        // Direct3D's bias is in depth units; GL's in steps of the 24-bit buffer.
        if (offset)
            m_gl.PolygonOffset(slope, bias * 16777216.f);
    }
    if (dirty & kDirtyBlend) {
        m_gl.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
            // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source blend alone.
            // BOTHSRCALPHA becomes SRCALPHA with INVSRCALPHA, and the destination blend is
            // ignored.
            if (src == D3DBLEND_BOTHSRCALPHA) {
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
                src = D3DBLEND_INVSRCALPHA;
                dst = D3DBLEND_SRCALPHA;
            }
            // Without separate alpha blending, alpha uses the colour's factors and operation. The
            // colour equation always takes D3DRS_BLENDOP.
            DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
            if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
                srcA = rs[D3DRS_SRCBLENDALPHA];
                dstA = rs[D3DRS_DESTBLENDALPHA];
                opA = rs[D3DRS_BLENDOPALPHA];
            }
            // BlendFactor's second argument is true for the two alpha factors.
            m_gl.BlendFunc(BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcA, true),
                           BlendFactor(dstA, true));
            m_gl.BlendEquation(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opA));
            m_gl.BlendColor(rs[D3DRS_BLENDFACTOR]);
        }
    }
    if (dirty & kDirtyColorMask)
        m_gl.ColorMask(rs[D3DRS_COLORWRITEENABLE]);
    if (dirty & kDirtyRaster) {
        // Direct3D's clockwise front faces are GL's counter-clockwise ones in this framebuffer.
        const DWORD cull = rs[D3DRS_CULLMODE];
        // Any cull mode other than clockwise or counter-clockwise disables culling.
        m_gl.Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
        if (cull == D3DCULL_CW || cull == D3DCULL_CCW)
            m_gl.CullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
        m_gl.PolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                         : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                 : GL_FILL);
        // Point size is a float in the DWORD, clamped to 1..64, so 0 becomes 1 and 100 becomes 64.
        m_gl.PointSize(std::clamp(BitsFloat(rs[D3DRS_POINTSIZE]), 1.f, 64.f));
    }
    if (dirty & kDirtyStencil) {
        // As with depth, the stencil test stays off while no depth-stencil surface is bound.
        const bool test = rs[D3DRS_STENCILENABLE] && m_depthStencil;
        m_gl.Enable(GL_STENCIL_TEST, test);
        if (test) {
            // The reference and both masks keep only their low 8 bits.
            const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
            const GLuint readMask = rs[D3DRS_STENCILMASK] & 0xFF;
            m_gl.StencilFunc(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, readMask);
            m_gl.StencilOp(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                           StencilOp(rs[D3DRS_STENCILPASS]));
            // Without two-sided mode, back faces use the front function and operations. With it,
            // they take the CCW states, while reference and masks stay shared.
            const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
            m_gl.StencilFunc(GL_BACK, CompareFunc(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                             readMask);
            m_gl.StencilOp(GL_BACK, StencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                           StencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                           StencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
            m_gl.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
        }
    }
    // Each of the six low bits of D3DRS_CLIPPLANEENABLE switches one GL clip distance, so 0x5
    // enables planes 0 and 2.
    if (dirty & kDirtyClip)
        for (int i = 0; i < 6; ++i)
            m_gl.Enable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i), (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) != 0);
}

size_t GLDevice::SamplerKeyHash::operator()(const SamplerKey& k) const
{
    // The key is read as consecutive DWORDs starting at Min, so the hash covers it only while
    // every field is a DWORD.
    const DWORD* words = &k.Min;
    size_t h = 0;
    for (size_t i = 0; i < sizeof k / sizeof(DWORD); ++i)
        h = h * 1000003u ^ words[i];
    return h;
}

GLuint GLDevice::SamplerObject(const std::array<DWORD, DeviceState::kSamplerStates>& ss)
{
    // Point and linear are what GL filters offer; anisotropic filtering is not offered (caps).
    auto linear = [](DWORD filter) -> DWORD { return filter >= D3DTEXF_LINEAR ? 1 : 0; };
    // mip is 0 for no mip filtering, 1 for point and 2 for linear or any higher filter. Min and
    // mag are likewise 1 for linear or higher, else 0.
    const DWORD mip = ss[D3DSAMP_MIPFILTER] == D3DTEXF_NONE ? 0 : 1 + linear(ss[D3DSAMP_MIPFILTER]);
    const SamplerKey key = {linear(ss[D3DSAMP_MINFILTER]), linear(ss[D3DSAMP_MAGFILTER]), mip, ss[D3DSAMP_ADDRESSU],
                            ss[D3DSAMP_ADDRESSV], ss[D3DSAMP_ADDRESSW], ss[D3DSAMP_BORDERCOLOR],
                            ss[D3DSAMP_MIPMAPLODBIAS], 1};
    // One GL sampler is made per distinct key and kept in m_samplerObjects, so equal states share
    // it.
    auto it = m_samplerObjects.find(key);
    if (it != m_samplerObjects.end())
        return it->second;
    GLuint sampler = 0;
    f.GenSamplers(1, &sampler);
    GLenum minFilter = key.Min ? GL_LINEAR : GL_NEAREST;
    // With mipmaps, the min filter combines both choices: linear min with point mips gives
    // GL_LINEAR_MIPMAP_NEAREST.
    if (mip)
        minFilter = key.Min ? (mip == 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                            : (mip == 2 ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    f.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    f.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, key.Mag ? GL_LINEAR : GL_NEAREST);
    f.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(key.U)));
    f.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(key.V)));
    f.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(key.W)));
    float border[4];
    ColorFloats(key.Border, border);
    f.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    f.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(key.LodBias));
    m_samplerObjects.emplace(key, sampler);
    return sampler;
}

void GLDevice::BindTextures(bool programmable)
{
    // The programmable path walks all kSamplers units; the fixed path walks only the kStages
    // texture stages.
    const UINT units = programmable ? kSamplers : kStages;
    for (UINT unit = 0; unit < units; ++unit) {
        GLTextureStore* t = m_textures[unit] ? AsTextureStore(m_textures[unit]) : nullptr;
        // Empty units are skipped and get no binding.
        if (!t)
            continue;
        m_gl.BindTexture(unit, t->Target, t->Name);
        const auto& ss = m_state.SamplerStates[unit];
        // A unit's sampler object is rebuilt only when its dirty bit is set. Otherwise the one
        // cached in m_unitSamplers is bound again.
        if (m_samplerDirty & (1u << unit)) {
            m_samplerDirty &= ~(1u << unit);
            m_unitSamplers[unit] = SamplerObject(ss);
        }
        m_gl.BindSampler(unit, m_unitSamplers[unit]);
        // The most detailed level is the texture's own (SetLOD) or the sampler's, whichever is smaller.
        const GLint base = static_cast<GLint>(
            std::min<DWORD>(std::max<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], t->Lod), t->LevelCount - 1));
        // The base level is the larger of D3DSAMP_MAXMIPLEVEL and the texture's Lod, capped at the
        // last level. With 5 levels, 2 and 0 give 2, while 9 and 0 give 4. GL is called only when
        // this differs from the level last sent.
        if (t->BaseLevel != base) {
            // The unit is made active first because TexParameteri acts on the active unit's
            // binding.
            m_gl.ActiveTexture(unit);
            f.TexParameteri(t->Target, GL_TEXTURE_BASE_LEVEL, base);
            t->BaseLevel = base;
        }
    }
}

HRESULT GLDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    // Null is accepted and clears the declaration, leaving m_fvf at 0.
    if (decl && (!dynamic_cast<GLVertexDeclaration*>(decl) || !IsOwnObject(decl, "vertex declaration")))
        return D3DERR_INVALIDCALL;
    // Rebinding the same declaration skips the dirty marks; setting null again still marks them.
    if (decl && decl == m_declaration)
        return D3D_OK;
    Replace(m_declaration, decl);
    m_fvf = decl ? static_cast<GLVertexDeclaration*>(decl)->Fvf : 0;
    m_keyDirty = m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_declaration;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetFVF(DWORD fvf)
{
    // Meshes set their format before every pass: the same one again changes nothing.
    if (!m_declaration && fvf == m_fvf && fvf != 0)
        return D3D_OK;
    // Element lists are built once per FVF code and kept in m_fvfElements. A code that yields no
    // elements is refused, leaving the bound declaration as it was.
    if (m_fvfElements.find(fvf) == m_fvfElements.end()) {
        std::vector<D3DVERTEXELEMENT9> elements = DeclarationFromFvf(fvf);
        if (elements.empty())
            return D3DERR_INVALIDCALL;
        m_fvfElements.emplace(fvf, std::move(elements));
    }
    // Setting an FVF unbinds any declaration; GetFVF then reports this code.
    Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    m_fvf = fvf;
    m_keyDirty = m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT GLDevice::SetStreamSource(UINT index, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    // Up to kStreams streams are accepted; a null buffer clears the stream.
    if (index >= kStreams || (buffer && (!dynamic_cast<GLVertexBuffer*>(buffer) || !IsOwnObject(buffer, "vertex buffer"))))
        return D3DERR_INVALIDCALL;
    Stream& s = m_streams[index];
    // With the same buffer and stride, a new offset sets only m_streamOffsetsMoved, not
    // m_attributesDirty. An example is a mesh drawn from offsets 0 and then 4096 of one buffer.
    if (s.Buffer == buffer && s.Stride == stride) {
        m_streamOffsetsMoved = m_streamOffsetsMoved || s.Offset != offset;
        s.Offset = offset;
        return D3D_OK;
    }
    Replace(s.Buffer, buffer);
    s.Offset = offset;
    s.Stride = stride;
    m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetStreamSource(UINT index, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    if (index >= kStreams || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    const Stream& s = m_streams[index];
    *buffer = s.Buffer;
    if (*buffer)
        (*buffer)->AddRef();
    *offset = s.Offset;
    *stride = s.Stride;
    return D3D_OK;
}

HRESULT GLDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (indices && (!dynamic_cast<GLIndexBuffer*>(indices) || !IsOwnObject(indices, "index buffer")))
        return D3DERR_INVALIDCALL;
    Replace(m_indices, indices);
    return D3D_OK;
}

HRESULT GLDevice::GetIndices(IDirect3DIndexBuffer9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_indices;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

// The bound shader was checked when it was bound (and is held, so it is still the same object);
// another is checked with one cast, the slower general check only for a refusal's message.
HRESULT GLDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    // Equal pointers, including null twice, return at once.
    if (m_vertexShader == shader)
        return D3D_OK;
    const auto* own = dynamic_cast<GLShader<IDirect3DVertexShader9>*>(shader);
    // A shader of this type from another device still goes to IsOwnObject, which refuses it and
    // logs the message.
    if (shader && (!own || (own->Device() != this && !IsOwnObject(shader, "vertex shader"))))
        return D3DERR_INVALIDCALL;
    Replace(m_vertexShader, shader);
    // m_currentProgram is cleared, so no program is taken as current for the new pair of shaders.
    m_currentProgram = nullptr;
    m_attributesDirty = true;  // another shader reads the declaration at other locations
    return D3D_OK;
}

HRESULT GLDevice::GetVertexShader(IDirect3DVertexShader9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_vertexShader;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (m_pixelShader == shader)
        return D3D_OK;
    const auto* own = dynamic_cast<GLShader<IDirect3DPixelShader9>*>(shader);
    if (shader && (!own || (own->Device() != this && !IsOwnObject(shader, "pixel shader"))))
        return D3DERR_INVALIDCALL;
    Replace(m_pixelShader, shader);
    // The attributes are not marked here, since only the vertex shader reads the declaration's
    // locations.
    m_currentProgram = nullptr;
    return D3D_OK;
}

HRESULT GLDevice::GetPixelShader(IDirect3DPixelShader9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_pixelShader;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

// Each stage's register file keeps what changed since its upload: the float register range, and
// whether the int and bool registers changed.
HRESULT GLDevice::SetVertexShaderConstantF(UINT s, const float* d, UINT n)
{
    // Float constants record their changed register range, in m_registerDirty[0] for vertex and
    // [1] for pixel, through the state block.
    return ResultOf(m_state.SetConstantsF(false, s, d, n, &m_registerDirty[0].Floats));
}
HRESULT GLDevice::SetPixelShaderConstantF(UINT s, const float* d, UINT n)
{
    return ResultOf(m_state.SetConstantsF(true, s, d, n, &m_registerDirty[1].Floats));
}
HRESULT GLDevice::SetVertexShaderConstantI(UINT s, const int* d, UINT n)
{
    const StateChange change = m_state.SetConstantsI(false, s, d, n);
    // Int and bool registers keep one flag each. It is set by any change and is not cleared in
    // these setters.
    m_registerDirty[0].Ints |= change == StateChange::Changed;
    return ResultOf(change);
}
HRESULT GLDevice::SetPixelShaderConstantI(UINT s, const int* d, UINT n)
{
    const StateChange change = m_state.SetConstantsI(true, s, d, n);
    m_registerDirty[1].Ints |= change == StateChange::Changed;
    return ResultOf(change);
}
HRESULT GLDevice::SetVertexShaderConstantB(UINT s, const BOOL* d, UINT n)
{
    const StateChange change = m_state.SetConstantsB(false, s, d, n);
    m_registerDirty[0].Bools |= change == StateChange::Changed;
    return ResultOf(change);
}
HRESULT GLDevice::SetPixelShaderConstantB(UINT s, const BOOL* d, UINT n)
{
    const StateChange change = m_state.SetConstantsB(true, s, d, n);
    m_registerDirty[1].Bools |= change == StateChange::Changed;
    return ResultOf(change);
}
HRESULT GLDevice::GetVertexShaderConstantF(UINT s, float* d, UINT n) { return m_state.GetConstantsF(false, s, d, n); }
HRESULT GLDevice::GetPixelShaderConstantF(UINT s, float* d, UINT n) { return m_state.GetConstantsF(true, s, d, n); }
HRESULT GLDevice::GetVertexShaderConstantI(UINT s, int* d, UINT n) { return m_state.GetConstantsI(false, s, d, n); }
HRESULT GLDevice::GetPixelShaderConstantI(UINT s, int* d, UINT n) { return m_state.GetConstantsI(true, s, d, n); }
HRESULT GLDevice::GetVertexShaderConstantB(UINT s, BOOL* d, UINT n) { return m_state.GetConstantsB(false, s, d, n); }
HRESULT GLDevice::GetPixelShaderConstantB(UINT s, BOOL* d, UINT n) { return m_state.GetConstantsB(true, s, d, n); }

}  // namespace platform::d3d9

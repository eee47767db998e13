/*
 * Holds the fixed-function state and shader constants of a device and validates each set call,
 * answering Invalid, Same or Changed so a caller can skip work when a value is set again to what
 * it already holds. Setters compare bytewise through Assign and SetRegisters; getters go through
 * ReadSlot or GetRegisters and return D3DERR_INVALIDCALL on a bad index or null out pointer. The
 * constructor sizes the constant register files once and SetDefaults puts render, stage, sampler,
 * transform, material, light, clip and constant state back to Direct3D's reset values. StandInCaps
 * reports capabilities whose vertex-constant count matches those register files.
 */
#include "platform/d3d9/DeviceState.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {

namespace {

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

template <class T>
StateChange Assign(T& slot, const T& value)
{
    // The comparison is on bytes, not values: 0.0 and -0.0 count as a change, and the same NaN
    // bits count as the same.
    if (std::memcmp(&slot, &value, sizeof(T)) == 0)
        return StateChange::Same;
    slot = value;
    return StateChange::Changed;
}

// A getter: an invalid call or a missing out pointer reads nothing (the slot is not even touched).
template <class T, class Slot>
HRESULT ReadSlot(bool valid, T* out, Slot slot)
{
    // The slot lambda is only called once the index has been checked, so an out-of-range index is
    // never used to read the array.
    if (!out || !valid)
        return D3DERR_INVALIDCALL;
    *out = slot();
    return D3D_OK;
}

// Copies count registers of width values each; the changed registers widen *changed.
template <class T>
StateChange SetRegisters(std::vector<T>& store, UINT width, UINT start, const T* data, UINT count, ConstantRange* changed)
{
    // The sum is taken in 64 bits so a huge start cannot wrap past the check; size/width is the
    // register count, e.g. with 256 float registers start 250 and count 10 gives 260 > 256 and is
    // rejected.
    if (!data || static_cast<uint64_t>(start) + count > store.size() / width)
        return StateChange::Invalid;
    // A block of registers set again with what they hold (an effect's every pass) in one compare.
    if (count > 1 && std::memcmp(store.data() + static_cast<size_t>(start) * width, data,
                                 sizeof(T) * width * count) == 0)
        return StateChange::Same;
    bool any = false;
    for (UINT r = 0; r < count; ++r) {
        T* to = store.data() + static_cast<size_t>(start + r) * width;
        const T* from = data + static_cast<size_t>(r) * width;
        // Each register is compared on its own so only the ones that really differ are copied and
        // reported, as a half-open range of one register.
        if (std::memcmp(to, from, sizeof(T) * width) == 0)
            continue;
        std::memcpy(to, from, sizeof(T) * width);
        any = true;
        if (changed)
            changed->Add(start + r, start + r + 1);
    }
    return any ? StateChange::Changed : StateChange::Same;
}

template <class T>
HRESULT GetRegisters(const std::vector<T>& store, UINT width, UINT start, T* data, UINT count)
{
    // The same bounds rule as SetRegisters; on failure nothing is written to data.
    if (!data || static_cast<uint64_t>(start) + count > store.size() / width)
        return D3DERR_INVALIDCALL;
    const auto from = store.begin() + static_cast<std::ptrdiff_t>(start) * width;
    std::copy(from, from + static_cast<std::ptrdiff_t>(count) * width, data);
    return D3D_OK;
}

}  // namespace

// Fixed capabilities, independent of the machine; the shader constant count comes from DeviceState
// so a shader can use every register the caps promise and SetConstantsF accepts.
D3DCAPS9 StandInCaps()
{
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
    c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.CursorCaps = D3DCURSORCAPS_COLOR;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                          D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                   D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_SCISSORTEST |
                   D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = c.CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.TextureAddressCaps = 0x3F;
    c.LineCaps = 0x3F;
    c.MaxTextureWidth = c.MaxTextureHeight = 8192;
    c.MaxVolumeExtent = 2048;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 8192;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -32768.f;
    c.GuardBandRight = c.GuardBandBottom = 32768.f;
    c.StencilCaps = 0x1FF;
    c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c.TextureOpCaps = 0x03FFFFFF;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPointSize = 256.f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 508;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = DeviceState::kVertexConstants;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.PixelShader1xMaxValue = 65504.f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET |
                 D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = 0x3FF;
    c.NumSimultaneousRTs = 4;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    c.VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
    c.PS20Caps = {0x1F, 24, 32, 4, 512};
    c.MaxVShaderInstructionsExecuted = 65535;
    c.MaxPShaderInstructionsExecuted = 65535;
    c.MaxVertexShader30InstructionSlots = 32768;
    c.MaxPixelShader30InstructionSlots = 32768;
    return c;
}

DeviceState::DeviceState()
{
    // Four values per float register; these sizes never change afterwards, since SetDefaults only
    // refills the vectors.
    Vertex.Floats.assign(kVertexConstants * 4, 0.f);
    Pixel.Floats.assign(kPixelConstants * 4, 0.f);
    for (RegisterFile* file : {&Vertex, &Pixel}) {
        file->Ints.assign(kIntConstants * 4, 0);
        file->Bools.assign(kBoolConstants, FALSE);
    }
    // False leaves depth testing off, as for a device without an automatic depth buffer.
    SetDefaults(false);
}

void DeviceState::SetDefaults(bool autoDepthStencil)
{
    auto& rs = RenderStates;
    rs.fill(0);
    // Depth testing starts on only when the device was created with an automatic depth-stencil
    // buffer.
    rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Float-valued states are stored as their bit pattern in the DWORD slot, the form
    // SetRenderState receives.
    rs[D3DRS_FOGSTART] = FloatBits(0.f);
    rs[D3DRS_FOGEND] = FloatBits(1.f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
    // Direct3D's documented default, whatever the device's largest point.
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFE;  // what Direct3D reports for this write-only state
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    // Stage 0 modulates texture by diffuse colour and takes alpha from the texture; every later
    // stage starts disabled, which ends the blending cascade after stage 0.
    for (UINT stage = 0; stage < kStages; ++stage) {
        auto& s = StageStates[stage];
        s.fill(0);
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set with its own number.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    // Every sampler slot, including the displacement-map and vertex-texture ones, gets the same
    // defaults.
    for (auto& s : SamplerStates) {
        s.fill(0);
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Viewport and scissor are not touched here.
    Transforms.fill(Identity());
    Material = {};
    // All lights are forgotten, so a later GetLight for any index fails until it is set or enabled
    // again.
    Lights.clear();
    for (auto& p : ClipPlanes)
        p.fill(0.f);
    // Register files keep their size and are only zeroed.
    for (RegisterFile* file : {&Vertex, &Pixel}) {
        std::fill(file->Floats.begin(), file->Floats.end(), 0.f);
        std::fill(file->Ints.begin(), file->Ints.end(), 0);
        std::fill(file->Bools.begin(), file->Bools.end(), FALSE);
    }
}

int DeviceState::SamplerSlot(DWORD sampler)
{
    // Pixel samplers 0 to 15 map to themselves.
    if (sampler < 16)
        return static_cast<int>(sampler);
    // D3DDMAPSAMPLER maps to slot 16 and the four vertex-texture samplers follow it, 17 to 20; any
    // other number has no slot.
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(16 + sampler - D3DDMAPSAMPLER);
    return -1;
}

StateChange DeviceState::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The cast makes negative enum values large, so they fail the same bound.
    if (static_cast<UINT>(state) >= kRenderStates)
        return StateChange::Invalid;
    return Assign(RenderStates[state], value);
}

HRESULT DeviceState::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const
{
    return ReadSlot(static_cast<UINT>(state) < kRenderStates, value, [&]() -> const auto& { return RenderStates[state]; });
}

StateChange DeviceState::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStages || static_cast<UINT>(type) >= kStageStates)
        return StateChange::Invalid;
    return Assign(StageStates[stage][type], value);
}

HRESULT DeviceState::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const
{
    return ReadSlot(stage < kStages && static_cast<UINT>(type) < kStageStates, value,
                    [&]() -> const auto& { return StageStates[stage][type]; });
}

StateChange DeviceState::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || static_cast<UINT>(type) >= kSamplerStates)
        return StateChange::Invalid;
    return Assign(SamplerStates[slot][type], value);
}

HRESULT DeviceState::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const
{
    const int slot = SamplerSlot(sampler);
    return ReadSlot(slot >= 0 && static_cast<UINT>(type) < kSamplerStates, value,
                    [&]() -> const auto& { return SamplerStates[slot][type]; });
}

StateChange DeviceState::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || static_cast<UINT>(state) >= kTransforms)
        return StateChange::Invalid;
    return Assign(Transforms[state], *matrix);
}

HRESULT DeviceState::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const
{
    return ReadSlot(static_cast<UINT>(state) < kTransforms, matrix, [&]() -> const auto& { return Transforms[state]; });
}

StateChange DeviceState::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || static_cast<UINT>(state) >= kTransforms)
        return StateChange::Invalid;
    const D3DMATRIX& a = *matrix;
    // The current matrix is copied first because r is written to the same slot afterwards.
    const D3DMATRIX b = Transforms[state];
    D3DMATRIX r{};
    // r = given × current: with Direct3D's row vectors the given matrix acts first, e.g. a scale
    // given onto a current translation scales and then translates.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return Assign(Transforms[state], r);
}

StateChange DeviceState::SetMaterial(const D3DMATERIAL9* material)
{
    return material ? Assign(Material, *material) : StateChange::Invalid;
}

HRESULT DeviceState::GetMaterial(D3DMATERIAL9* material) const
{
    return ReadSlot(true, material, [&]() -> const auto& { return Material; });
}

DeviceLight* DeviceState::FindLight(DWORD index)
{
    for (DeviceLight& light : Lights)
        if (light.Index == index)
            return &light;
    return nullptr;
}

const DeviceLight* DeviceState::FindLight(DWORD index) const
{
    for (const DeviceLight& light : Lights)
        if (light.Index == index)
            return &light;
    return nullptr;
}

StateChange DeviceState::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // Only point, spot and directional lights are accepted.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return StateChange::Invalid;
    // A directional light's range is not used, so only the other types need a non-negative one.
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.f)
        return StateChange::Invalid;
    if (DeviceLight* entry = FindLight(index))
        return Assign(entry->Value, *light);
    // A light first seen through SetLight starts disabled.
    Lights.push_back({index, *light, false});
    return StateChange::Changed;
}

HRESULT DeviceState::GetLight(DWORD index, D3DLIGHT9* light) const
{
    const DeviceLight* entry = FindLight(index);
    return ReadSlot(entry != nullptr, light, [&]() -> const auto& { return entry->Value; });
}

StateChange DeviceState::LightEnable(DWORD index, BOOL enable)
{
    // Enabling a light that already exists keeps its settings and only changes the flag.
    if (DeviceLight* entry = FindLight(index))
        return Assign(entry->Enabled, enable != FALSE);
    // Enabling a light never set gives Direct3D's default: white, directional, along +Z.
    DeviceLight light;
    light.Index = index;
    light.Value.Type = D3DLIGHT_DIRECTIONAL;
    light.Value.Diffuse = {1.f, 1.f, 1.f, 0.f};
    light.Value.Direction = {0.f, 0.f, 1.f};
    // The new light takes the requested flag, so disabling an unknown index also creates the
    // default light, switched off.
    light.Enabled = enable != FALSE;
    Lights.push_back(light);
    return StateChange::Changed;
}

HRESULT DeviceState::GetLightEnable(DWORD index, BOOL* enable) const
{
    const DeviceLight* entry = FindLight(index);
    if (!enable || !entry)
        return D3DERR_INVALIDCALL;
    *enable = entry->Enabled ? 128 : FALSE;  // Direct3D reports a nonzero value, not TRUE
    return D3D_OK;
}

StateChange DeviceState::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane || index >= kClipPlanes)
        return StateChange::Invalid;
    // The four floats go into an array so Assign can compare and store them as one value.
    return Assign(ClipPlanes[index], std::array<float, 4>{plane[0], plane[1], plane[2], plane[3]});
}

HRESULT DeviceState::GetClipPlane(DWORD index, float* plane) const
{
    if (!plane || index >= kClipPlanes)
        return D3DERR_INVALIDCALL;
    std::copy(ClipPlanes[index].begin(), ClipPlanes[index].end(), plane);
    return D3D_OK;
}

StateChange DeviceState::SetViewport(const D3DVIEWPORT9* viewport, UINT targetWidth, UINT targetHeight)
{
    // The negated tests reject NaN depths as well as ones outside 0 to 1; a zero width or height
    // is invalid.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 || !(viewport->MinZ >= 0.f) ||
        !(viewport->MaxZ <= 1.f))
        return StateChange::Invalid;
    // A target size of 0 skips the bound; otherwise the sum is in 64 bits, e.g. X 100 with width
    // 1000 on a 1024-wide target gives 1100 and is rejected.
    if (targetWidth && targetHeight &&
        (static_cast<uint64_t>(viewport->X) + viewport->Width > targetWidth ||
         static_cast<uint64_t>(viewport->Y) + viewport->Height > targetHeight))
        return StateChange::Invalid;
    return Assign(Viewport, *viewport);
}

HRESULT DeviceState::GetViewport(D3DVIEWPORT9* viewport) const
{
    return ReadSlot(true, viewport, [&]() -> const auto& { return Viewport; });
}

StateChange DeviceState::SetScissorRect(const RECT* rect)
{
    // The rectangle is stored as given, with no check of its order or bounds.
    return rect ? Assign(Scissor, *rect) : StateChange::Invalid;
}

HRESULT DeviceState::GetScissorRect(RECT* rect) const
{
    return ReadSlot(true, rect, [&]() -> const auto& { return Scissor; });
}

StateChange DeviceState::SetConstantsF(bool pixel, UINT start, const float* data, UINT count, ConstantRange* changed)
{
    // Float and int registers are four values wide, bool registers one.
    return SetRegisters((pixel ? Pixel : Vertex).Floats, 4, start, data, count, changed);
}

HRESULT DeviceState::GetConstantsF(bool pixel, UINT start, float* data, UINT count) const
{
    return GetRegisters((pixel ? Pixel : Vertex).Floats, 4, start, data, count);
}

StateChange DeviceState::SetConstantsI(bool pixel, UINT start, const int* data, UINT count, ConstantRange* changed)
{
    return SetRegisters((pixel ? Pixel : Vertex).Ints, 4, start, data, count, changed);
}

HRESULT DeviceState::GetConstantsI(bool pixel, UINT start, int* data, UINT count) const
{
    return GetRegisters((pixel ? Pixel : Vertex).Ints, 4, start, data, count);
}

StateChange DeviceState::SetConstantsB(bool pixel, UINT start, const BOOL* data, UINT count, ConstantRange* changed)
{
    return SetRegisters((pixel ? Pixel : Vertex).Bools, 1, start, data, count, changed);
}

HRESULT DeviceState::GetConstantsB(bool pixel, UINT start, BOOL* data, UINT count) const
{
    return GetRegisters((pixel ? Pixel : Vertex).Bools, 1, start, data, count);
}

}  // namespace platform::d3d9

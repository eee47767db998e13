#pragma once
// The state every device keeps alike: Direct3D's default states, the capability record of the
// device API, and the checking setters and the getters of render, texture-stage and sampler
// states, transforms, material, lights, clip planes, viewport, scissor and shader constants.
// The recording device and the OpenGL device each hold one, so both report the same defaults;
// a back end only narrows the capability record where it cannot do something.

#include "platform/d3d9/D3D9.h"

#include <array>
#include <vector>

namespace platform::d3d9 {

// Capabilities of the device API as a whole; each back end starts from this record.
D3DCAPS9 StandInCaps();

// What a setter did: rejected the call, found the value already set, or changed it.
enum class StateChange { Invalid, Same, Changed };
inline HRESULT ResultOf(StateChange change) { return change == StateChange::Invalid ? D3DERR_INVALIDCALL : D3D_OK; }

struct DeviceLight {
    DWORD Index = 0;
    D3DLIGHT9 Value{};
    bool Enabled = false;
};

// Register range a constant setter changed, in registers.
struct ConstantRange {
    UINT Begin = 0, End = 0;
    bool Empty() const { return End <= Begin; }
    void Add(UINT begin, UINT end)
    {
        if (Empty()) {
            Begin = begin;
            End = end;
        } else {
            Begin = begin < Begin ? begin : Begin;
            End = end > End ? end : End;
        }
    }
};

// One stage's register files (vertex or pixel): float4, int4 and bool registers.
struct RegisterFile {
    std::vector<float> Floats;  // 4 per register
    std::vector<int> Ints;      // 4 per register
    std::vector<BOOL> Bools;
};

class DeviceState {
public:
    static constexpr UINT kRenderStates = D3DRS_BLENDOPALPHA + 1;
    static constexpr UINT kStages = 8;
    static constexpr UINT kStageStates = D3DTSS_CONSTANT + 1;
    static constexpr UINT kSamplers = 21;  // 16 pixel samplers, the displacement sampler, 4 vertex samplers
    static constexpr UINT kSamplerStates = D3DSAMP_DMAPOFFSET + 1;
    static constexpr UINT kTransforms = 512;
    static constexpr UINT kClipPlanes = 6;
    static constexpr UINT kVertexConstants = 256;
    static constexpr UINT kPixelConstants = 224;
    static constexpr UINT kIntConstants = 16;
    static constexpr UINT kBoolConstants = 16;

    DeviceState();

    // Direct3D's state after device creation and Reset. The depth test is on when the device has
    // an automatic depth-stencil surface.
    void SetDefaults(bool autoDepthStencil);

    // Slot of a sampler number: 0-15, then D3DDMAPSAMPLER and D3DVERTEXTEXTURESAMPLER0-3; -1 for others.
    static int SamplerSlot(DWORD sampler);

    StateChange SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
    StateChange SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
    StateChange SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;

    StateChange SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
    // The given matrix applies first (row vectors multiply on the left).
    StateChange MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);

    StateChange SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material) const;
    StateChange SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    StateChange LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable) const;
    StateChange SetClipPlane(DWORD index, const float* plane);
    HRESULT GetClipPlane(DWORD index, float* plane) const;

    // The viewport must lie within the render target (targetWidth x targetHeight; 0 skips that check).
    StateChange SetViewport(const D3DVIEWPORT9* viewport, UINT targetWidth, UINT targetHeight);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;
    StateChange SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect) const;

    // Shader constants; *changed (when given) grows by the registers whose values changed.
    StateChange SetConstantsF(bool pixel, UINT start, const float* data, UINT count, ConstantRange* changed = nullptr);
    HRESULT GetConstantsF(bool pixel, UINT start, float* data, UINT count) const;
    StateChange SetConstantsI(bool pixel, UINT start, const int* data, UINT count, ConstantRange* changed = nullptr);
    HRESULT GetConstantsI(bool pixel, UINT start, int* data, UINT count) const;
    StateChange SetConstantsB(bool pixel, UINT start, const BOOL* data, UINT count, ConstantRange* changed = nullptr);
    HRESULT GetConstantsB(bool pixel, UINT start, BOOL* data, UINT count) const;

    // Read freely; change only through the setters above.
    std::array<DWORD, kRenderStates> RenderStates{};
    std::array<std::array<DWORD, kStageStates>, kStages> StageStates{};
    std::array<std::array<DWORD, kSamplerStates>, kSamplers> SamplerStates{};
    std::array<D3DMATRIX, kTransforms> Transforms{};
    D3DMATERIAL9 Material{};
    std::vector<DeviceLight> Lights;  // in the order first set
    std::array<std::array<float, 4>, kClipPlanes> ClipPlanes{};
    D3DVIEWPORT9 Viewport{};
    RECT Scissor{};
    RegisterFile Vertex, Pixel;

private:
    DeviceLight* FindLight(DWORD index);
    const DeviceLight* FindLight(DWORD index) const;
};

}  // namespace platform::d3d9

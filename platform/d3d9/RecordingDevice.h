#pragma once
// Recording implementation of the device API: everything in memory, no display.
// Implemented: every IDirect3DDevice9 call of D3D9.h. Resources keep their bytes in Direct3D's
//   lock layouts; states, transforms, lights, bindings and shader constants are kept and read back;
//   bound objects are referenced as Direct3D does; Clear, ColorFill, StretchRect (point),
//   GetRenderTargetData and GetFrontBufferData move real pixels. Calls and draws are recorded.
//   Direct3D's rules that catch engine faults are kept: Reset fails while default-pool resources
//   live, default-pool textures cannot be locked, draws need BeginScene, a lost device refuses Present.
// Not implemented: rasterisation (draws are recorded, not drawn), volume textures, state blocks.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/DeviceState.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::d3d9 {

class RecordingDevice;

// One adapter as the recording Direct3D object reports it; tests may change the list.
struct RecordingAdapter {
    D3DADAPTER_IDENTIFIER9 Identifier{};
    D3DDISPLAYMODE DesktopMode{};
    std::vector<D3DDISPLAYMODE> Modes;
    HMONITOR Monitor = nullptr;
    std::uint64_t VideoMemoryBytes = 512ull << 20;  // what the machine would report
};

class RecordingDirect3D final : public IDirect3D9 {
public:
    RecordingDirect3D();

    // Configuration for tests, read when a call needs it.
    std::vector<RecordingAdapter> Adapters;
    D3DCAPS9 Caps{};
    std::set<D3DFORMAT> TextureFormats;       // plain textures, cube textures, offscreen surfaces
    std::set<D3DFORMAT> RenderTargetFormats;  // D3DUSAGE_RENDERTARGET
    std::set<D3DFORMAT> DepthFormats;         // D3DUSAGE_DEPTHSTENCIL
    std::set<D3DFORMAT> DisplayFormats;       // adapter and back-buffer formats
    DWORD MultiSampleQualityLevels = 1;
    HRESULT CreateDeviceResult = D3D_OK;      // a failure code makes CreateDevice fail
    std::deque<HRESULT> CreateDeviceResults;  // results of the next calls, one each, before the above

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                        D3DFORMAT TargetFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    ~RecordingDirect3D() override = default;
    ULONG m_refs = 1;
};

// A draw as the device saw it: the call, its arguments and the bindings in force.
struct DrawRecord {
    std::string_view Call;  // a literal: "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"
    D3DPRIMITIVETYPE Type = D3DPT_TRIANGLELIST;
    INT BaseVertexIndex = 0;
    UINT MinVertexIndex = 0;
    UINT NumVertices = 0;
    UINT StartIndex = 0;  // start vertex for the non-indexed calls
    UINT PrimitiveCount = 0;
    DWORD FVF = 0;
    IDirect3DVertexDeclaration9* Declaration = nullptr;  // identities only: no references are held
    IDirect3DVertexShader9* VertexShader = nullptr;
    IDirect3DPixelShader9* PixelShader = nullptr;
    std::array<IDirect3DBaseTexture9*, 8> Textures{};
    std::array<IDirect3DVertexBuffer9*, 3> Streams{};
    std::array<UINT, 3> StreamOffsets{};
    std::array<UINT, 3> StreamStrides{};
    IDirect3DIndexBuffer9* Indices = nullptr;
    IDirect3DSurface9* RenderTarget = nullptr;
    std::array<DWORD, 210> RenderStates{};
    std::vector<uint8_t> UserVertices;  // the UP calls' vertex bytes (stride x vertices)
    std::vector<uint8_t> UserIndices;
    UINT UserStride = 0;
    D3DFORMAT UserIndexFormat = D3DFMT_UNKNOWN;
};

class RecordingObject;

class RecordingDevice final : public IDirect3DDevice9 {
public:
    static constexpr UINT kRenderStates = DeviceState::kRenderStates;
    static constexpr UINT kStages = DeviceState::kStages;
    static constexpr UINT kSamplers = DeviceState::kSamplers;
    static constexpr UINT kStreams = 16;
    static constexpr UINT kRenderTargets = 4;

    RecordingDevice(RecordingDirect3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                    const D3DPRESENT_PARAMETERS& params);

    // ---- For tests -------------------------------------------------------------------------
    // Device loss: TestCooperativeLevel reports D3DERR_DEVICELOST for the next lostReports calls,
    // then D3DERR_DEVICENOTRESET until a Reset succeeds.
    void LoseDevice(unsigned lostReports = 1);
    bool IsLost() const { return m_lost; }
    // Result of the following Reset calls (D3D_OK: Reset works when its preconditions hold).
    void SetResetResult(HRESULT hr) { m_resetResult = hr; }
    unsigned ResetCount() const { return m_resetCount; }
    void SetValidateResult(HRESULT hr, DWORD passes = 1) { m_validateResult = hr; m_validatePasses = passes; }
    // Called by ValidateDevice with the device's state in force; its result is the answer (a
    // device that can draw some set-ups and not others). Empty: the fixed result above.
    void SetValidateObserver(std::function<HRESULT()> observer) { m_validateObserver = std::move(observer); }
    // Textures with a side longer than edge fail with D3DERR_OUTOFVIDEOMEMORY, as on a device short
    // of memory whose caps still allow them; 0 lifts the limit.
    void SetTextureEdgeLimit(UINT edge) { m_textureEdgeLimit = edge; }
    // Samples an occlusion query reports once it is complete.
    void SetOcclusionResult(DWORD samples) { m_occlusionSamples = samples; }
    // While set, occlusion queries answer S_FALSE (not ready) however long they are polled.
    void SetOcclusionPending(bool pending) { m_occlusionPending = pending; }

    // Calls in order, as "Name(arg, arg)": numbers in decimal, objects as "#id", null as "null".
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    void SetRecordCalls(bool on) { m_recordCalls = on; }
    size_t CountCalls(const std::string& name) const;
    const std::vector<DrawRecord>& Draws() const { return m_draws; }
    // Called at every draw with the device's state in force, for what a DrawRecord does not hold
    // (constants, transforms, stage and sampler states, lights); empty to stop.
    void SetDrawObserver(std::function<void()> observer) { m_drawObserver = std::move(observer); }
    void ClearDraws() { m_draws.clear(); }

    unsigned PresentCount() const { return m_presentCount; }
    unsigned SceneCount() const { return m_sceneCount; }
    bool InScene() const { return m_inScene; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    // Resources created on this device and not yet destroyed, and those of them in D3DPOOL_DEFAULT.
    size_t LiveResourceCount() const { return m_live.size(); }
    size_t LiveDefaultPoolCount() const;
    // Object number as used in Calls(); 0 for null or a foreign object.
    static uint32_t IdOf(const IUnknown* object);

    // ---- IDirect3DDevice9 ------------------------------------------------------------------
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    void SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL ShowCursor(BOOL bShow) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain9** pSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, void* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, void* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, void* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, void* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               void* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      void* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, void* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE Type, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

    // ---- Used by the device's own objects --------------------------------------------------
    void Track(RecordingObject* object);
    void Untrack(RecordingObject* object);
    void Record(const std::string& call);
    DWORD OcclusionSamples() const { return m_occlusionSamples; }
    bool OcclusionPending() const { return m_occlusionPending; }

private:
    ~RecordingDevice() override;
    struct Stream {
        IDirect3DVertexBuffer9* Buffer = nullptr;
        UINT Offset = 0;
        UINT Stride = 0;
    };

    HRESULT CreateImplicitSurfaces();
    void SetDefaultStates();
    void UnbindAll();
    HRESULT CheckDraw() const;
    // Appends a record of the current state to the draws.
    DrawRecord& Snapshot(std::string_view call);

    RecordingDirect3D* m_d3d;
    ULONG m_refs = 1;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_params{};
    D3DCAPS9 m_caps{};

    std::set<RecordingObject*> m_live;
    IDirect3DSwapChain9* m_swapChain = nullptr;   // implicit swap chain, owns the back buffer
    IDirect3DSurface9* m_autoDepth = nullptr;     // implicit depth-stencil surface

    DeviceState m_state;
    std::array<IDirect3DBaseTexture9*, kSamplers> m_textures{};
    std::array<Stream, kStreams> m_streams{};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    DWORD m_fvf = 0;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    std::array<IDirect3DSurface9*, kRenderTargets> m_renderTargets{};
    IDirect3DSurface9* m_depthStencil = nullptr;
    D3DGAMMARAMP m_gamma{};
    BOOL m_softwareVP = FALSE;
    BOOL m_cursorShown = FALSE;

    bool m_inScene = false;
    bool m_lost = false;
    unsigned m_lostReports = 0;
    HRESULT m_resetResult = D3D_OK;
    unsigned m_resetCount = 0;
    HRESULT m_validateResult = D3D_OK;
    UINT m_textureEdgeLimit = 0;
    DWORD m_validatePasses = 1;
    std::function<HRESULT()> m_validateObserver;
    DWORD m_occlusionSamples = 0;
    bool m_occlusionPending = false;
    unsigned m_presentCount = 0;
    unsigned m_sceneCount = 0;

    bool m_recordCalls = true;
    std::function<void()> m_drawObserver;
    std::vector<std::string> m_calls;
    std::vector<DrawRecord> m_draws;
};

}  // namespace platform::d3d9

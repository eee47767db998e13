#pragma once
// The renderer's single owner of the device state as the engine sees it: shadow copies of the render,
// texture-stage and sampler states with nested push and pop, the transform and light caches, the user
// clip plane, the video-memory counters and the list of objects that give up their default-pool
// resources when the device is lost.
//
// Hits cost one comparison and no device call; the undo storage is allocated once, so pushing,
// setting and popping never allocate. Main thread only.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DX9Tex.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CDeviceObject;
class ILightList;

class CGraphicsDevice {
public:
    static constexpr unsigned kRenderStates = 210;
    static constexpr unsigned kStages = 8;
    static constexpr unsigned kStageStates = 33;
    static constexpr unsigned kSamplers = 8;
    static constexpr unsigned kSamplerStates = 14;
    static constexpr unsigned kLevels = 11;  // level 0 is the base, so 10 pushes can be open
    static constexpr unsigned kLights = 8;

    struct LightRecord {
        BOOL enabled = FALSE;
        D3DLIGHT9 light{};
    };

    // The helper, created on the first call and kept until the process exits.
    static CGraphicsDevice* Instance();

    // Stores the device (not owned) and writes the Direct3D defaults into the state caches, without
    // any device call.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

    // Device-lost recovery: every device object gives up its default-pool resources, then the device
    // is reset. On failure logs, sleeps 500 ms and returns false.
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);
    // Every device object gives up its device resources (before a reset, and at shutdown).
    void LoseDeviceObjects();

    // Cached setters. An index beyond the caches is refused with a log line; the device's result is
    // not examined.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
    {
        const unsigned index = static_cast<unsigned>(state);
        if (index < kRenderStates && m_RenderStates.cache[index] == value)
            return;
        SetRenderStateMiss(state, value);
    }
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        const unsigned t = static_cast<unsigned>(type);
        if (stage < kStages && t < kStageStates && m_StageStates.cache[stage * kStageStates + t] == value)
            return;
        SetTextureStageStateMiss(stage, type, value);
    }
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
    {
        const unsigned t = static_cast<unsigned>(type);
        if (sampler < kSamplers && t < kSamplerStates && m_SamplerStates.cache[sampler * kSamplerStates + t] == value)
            return;
        SetSamplerStateMiss(sampler, type, value);
    }

    // The cached values (0 for an index beyond the caches).
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Open and close a nesting level of recorded changes. A push beyond the 10th open level and a
    // pop at the base level are logged and ignored (a push ignored is matched by the next pop).
    void PushStates();
    void PopStates();
    unsigned GetStateLevel() const { return m_Level; }

    // The cached matrix of the transform type (the shared slot for types without their own).
    D3DXMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type);
    // Caches the matrix and sets it on the device, always; VIEW and PROJECTION mark the clip plane
    // for conversion.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* matrix);

    // User clip plane 0. The code that enables clipping writes the world-space plane, marks the view
    // changed and enables the plane with SetRenderState(D3DRS_CLIPPLANEENABLE, 1).
    D3DXPLANE& WorldClipPlane() { return m_WorldClipPlane; }
    const D3DXPLANE& ClipSpaceClipPlane() const { return m_ClipSpaceClipPlane; }
    void SetViewChanged() { m_bViewChanged = true; }
    // Brings the device's plane into the form the bound vertex processing needs. True on the first
    // shader draw after a fixed-function one: the caller then draws one triangle, calls this again
    // and draws in full.
    bool UpdateClipPlane();

    // Light cache: only lights 0 to 7 are tracked. SetLight copies the light into its record when
    // the device accepts it; LightEnable calls the device only when the record differs.
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    const LightRecord& GetLightRecord(DWORD index) const { return m_Lights[index < kLights ? index : 0]; }
    int GetEnabledLightCount() const { return m_EnabledLights; }

    // The scene's light system that applied its lights last (not owned).
    ILightList* GetCurrentLightSystem() const { return m_pCurrentLightSystem; }
    void SetCurrentLightSystem(ILightList* lightSystem) { m_pCurrentLightSystem = lightSystem; }

    // Video-memory statistics in bytes; nothing is refused when they grow.
    struct MemoryCounters {
        int32_t total = 0;
        int32_t vertexBuffers = 0;
        int32_t indexBuffers = 0;
        int32_t loadedTextures = 0;
        int32_t createdTextures = 0;
    };
    const MemoryCounters& GetMemoryCounters() const { return m_Memory; }
    void TrackVertexBufferMemory(int32_t bytes);
    void TrackIndexBufferMemory(int32_t bytes);
    void UntrackVertexBufferMemory(int32_t bytes);
    void UntrackIndexBufferMemory(int32_t bytes);
    void TrackLoadedTextureMemory(int32_t bytes);
    void TrackCreatedTextureMemory(int32_t bytes);
    // Writes the five counters to the log in megabytes.
    void LogMemoryUsage() const;

    // Texture helpers: the Direct3D result unchanged; the texture's size is counted on success.
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    // "logo.jpg" through the main storage, at its own size, one level, managed.
    HRESULT LoadLogoTexture(D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResource(const char* resource, D3DXIMAGE_INFO* sourceInfo, IDirect3DTexture9** texture);

    static unsigned GetFormatBytesPerPixel(D3DFORMAT format);
    static uint32_t GetTextureMemorySize(IDirect3DTexture9* texture);
    static uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);

    // Device objects, in construction order (not owned). Used by CDeviceObject.
    void RegisterDeviceObject(CDeviceObject* object);
    void UnregisterDeviceObject(CDeviceObject* object);
    const std::vector<CDeviceObject*>& GetDeviceObjects() const { return m_DeviceObjects; }

private:
    CGraphicsDevice();
    ~CGraphicsDevice() = default;
    CGraphicsDevice(const CGraphicsDevice&) = delete;
    CGraphicsDevice& operator=(const CGraphicsDevice&) = delete;

    // One group of cached states: the cache, per level a change flag per entry and an undo list
    // with room for one record per entry.
    template <unsigned N>
    struct StateGroup {
        struct Undo {
            uint32_t index;
            DWORD previous;
        };
        std::array<DWORD, N> cache{};
        std::array<std::array<bool, N>, kLevels> changed{};
        std::array<std::array<Undo, N>, kLevels> undo{};
        std::array<unsigned, kLevels> undoCount{};
    };

    void SetRenderStateMiss(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageStateMiss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerStateMiss(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    using SendState = void (*)(IDirect3DDevice9* device, unsigned index, DWORD value);
    template <unsigned N>
    void Change(StateGroup<N>& group, unsigned index, DWORD value, SendState send);
    template <unsigned N>
    void Replay(StateGroup<N>& group, unsigned level, SendState send);
    void RefuseIndex(const char* setter, unsigned a, unsigned b);
    void WriteDefaults();
    bool IsVertexShaderBound() const;
    void CountTexture(IDirect3DTexture9* texture, bool loaded);

    IDirect3DDevice9* m_pDevice = nullptr;
    StateGroup<kStages * kStageStates> m_StageStates;
    StateGroup<kSamplers * kSamplerStates> m_SamplerStates;
    StateGroup<kRenderStates> m_RenderStates;
    unsigned m_Level = 0;
    unsigned m_IgnoredPushes = 0;  // pushes beyond the last level, each matched by one pop
    unsigned m_RefusalsLogged = 0;

    // VIEW, WORLD, PROJECTION, WORLD1-3, TEXTURE0-7 and one shared slot.
    std::array<D3DXMATRIX, 15> m_Transforms{};
    MemoryCounters m_Memory;
    std::array<LightRecord, kLights> m_Lights{};
    int m_EnabledLights = 0;
    std::vector<CDeviceObject*> m_DeviceObjects;
    ILightList* m_pCurrentLightSystem = nullptr;

    D3DXPLANE m_WorldClipPlane{};
    D3DXPLANE m_ClipSpaceClipPlane{};
    bool m_bViewChanged = true;
    bool m_bWorldPlaneSet = true;
};

// printf-style formatting of at most 4090 characters; empty when the text is empty, longer or the
// formatting fails.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

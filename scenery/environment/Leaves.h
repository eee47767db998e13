#pragma once
// Objects that wave in the wind (flags): each is drawn by a Leaves item whose vertices are moved by
// four sine waves, weighted (1 - v)^2: the pole side (v = 1) stays, the free end (v = 0) waves
// most; the wind breathes by Perlin noise.
// The running scene draws them through their materials' "Leaves" effects; the manager's assembled
// vertex shaders are the other path, for a caller that switches effect drawing off.

#include "Scene/RenderQueue.h"
#include "Utils/Timer.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class LeavesManager;
class Scene;

struct LeavesFogSettings {
    D3DCOLOR color = 0xFF000000u;
    int mode = 0;  // D3DFOGMODE: 0 none, 1 EXP, 2 EXP2, 3 LINEAR
    uint32_t reserved = 0;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};

// A vertex shader and its declaration, owned by the manager.
struct LeavesShader {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
};

class Leaves : public RenderQueueObject, public RenderQueueObjectPart {
public:
    static constexpr int32_t kSortPriority = 200000;

    explicit Leaves(LeavesManager& manager, CTimer* clock = nullptr);

    int32_t GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(uint32_t index) override { return index == 0 ? this : nullptr; }
    void PrepareSortKey() override { UpdateSortDistance(); }
    void Render() override;

    // Minus the camera's distance to the object: sorted ascending, the farthest come first.
    void UpdateSortDistance();
    static bool CompareSortDistance(const Leaves* a, const Leaves* b) { return a->m_SortDistance < b->m_SortDistance; }
    // windMin + noise(s, s, s) x (windMax - windMin), s = seconds x change frequency.
    float WindFactor();
    // The tuned distortions times the wind factor.
    void UpdateDistortion();

    int32_t m_SortPriority = kSortPriority;
    float m_SortDistance = FLT_MAX;
    LeavesManager* m_pManager;
    bool m_bReady = false;
    LeavesShader m_Shader;            // not owned
    CLocalTimer m_Timer;
    Scene* m_pScene = nullptr;
    GeomObject* m_pObject = nullptr;  // taken out of the scene's registry; the manager gives it back
    D3DXVECTOR4 m_WaveDistortX{0, 0, 0, 0}, m_WaveDistortY{0, 0, 0, 0}, m_WaveDistortZ{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirX{0, 0, 0, 0}, m_WaveDirY{0, 0, 0, 0}, m_WaveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingWaveScale{0, 0, 0, 0}, m_LightingScaleBias{0, 0, 0, 0};
    std::string m_Name;
    bool m_bActivateRequest = true;
    bool m_bActive = false;
    float m_WaveFrequency = 1.0f;
    float m_WindMaxScale = 1.0f, m_WindMinScale = 1.0f, m_WindChangeFrequency = 0.0f;
    D3DXVECTOR4 m_CurrentDistortX{0, 0, 0, 0}, m_CurrentDistortY{0, 0, 0, 0}, m_CurrentDistortZ{0, 0, 0, 0};
    D3DXMATRIX m_ProjShadowMatrix;
    LeavesShader m_ProjShadowShader;  // not owned
    bool m_bProjShadowsEnabled = false;
    D3DXCOLOR m_AmbientColor{1, 1, 1, 1};
    bool m_bLighting = true;
    bool m_bEffectMode = false;

private:
    void SetEffectVariables();
    void SetShaderConstants(bool projectionShadows);
    void DrawMeshWithShader(uint32_t meshIndex);
};

class LeavesManager {
public:
    // The variant of a fog mode: 1 "FogExp.vsh", 2 "FogExp2.vsh", anything else "FogLinear.vsh".
    static int VariantOf(int fogMode);
    static const char* VariantName(int variant);
    // "Leaves" + ("NoLighting" unless lighting) + variant, or "LeavesProjShadows" + variant.
    static std::string ShaderFileName(bool lighting, bool projectionShadows, int variant);

    explicit LeavesManager(Scene* scene, CTimer* clock = nullptr);
    ~LeavesManager();
    LeavesManager(const LeavesManager&) = delete;
    LeavesManager& operator=(const LeavesManager&) = delete;

    // Wraps the scene's object of that name; null (logged) when there is none or it has no mesh.
    // The object leaves the scene's registry and render queue: only its Leaves draws it.
    Leaves* AddLeaves(const std::string& name);
    // Stores the settings; then, per leaves, the fog overrides (effect drawing) or the shaders of
    // the mode's variant.
    void SetFogMode(const LeavesFogSettings& settings);
    const LeavesFogSettings& GetFogSettings() const { return m_Fog; }
    const std::vector<std::unique_ptr<Leaves>>& GetLeaves() const { return m_Leaves; }
    // Far to near by UpdateSortDistance, then each drawn.
    void RenderSorted();

    Scene* m_pScene;
    bool m_bLighting = true;
    bool m_bEffectMode = false;

private:
    // Null pair (logged unless the device has no vertex shader 1.1) when it cannot be made.
    LeavesShader CreateShader(const std::string& fileName, bool projectionShadows);

    CTimer* m_pClock;
    LeavesFogSettings m_Fog;
    std::vector<std::unique_ptr<Leaves>> m_Leaves;
    std::vector<Leaves*> m_DrawOrder;
    LeavesShader m_Plain[3];
    LeavesShader m_ProjShadow[3];
};

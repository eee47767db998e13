#pragma once
// Lamp halos. Small marker objects named "<prefix>_<kind>_<number>" become one batch of
// camera-facing quads, drawn additively in a single indexed call; every halo of a kind shares the
// colour, size, shift towards the eye and unity distance tuned for the kind. The markers leave the
// scene.
//
// The halo groups are the other half: lists of lamp billboards (the cars' lights, the traffic
// lights) that the scene fades by the angle at which each lamp is seen.
//
// The batch keeps its vertices: the default-pool vertex buffer goes with a lost device and is
// written again at the next draw.

#include "Utils/BufferManager.h"
#include "Utils/DeviceObject.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Material;
class Scene;

namespace environment {

struct HaloKind {
    std::vector<D3DXVECTOR3> positions;  // world positions, in the order the markers were visited
    float size = 0, shift = 0, unityDistance = 0;
    float color[4] = {0, 0, 0, 0};
};

// One corner of a halo quad; the layout the effect "InstHalos" declares (36 bytes).
struct HaloVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
    float size, shift, unityDistance;
};
static_assert(sizeof(HaloVertex) == 36);

class InstancedHalos : public CDeviceObject {
public:
    InstancedHalos();
    ~InstancedHalos() override;

    // Builds the batch once from the scene's markers and the kinds' tuning (a missing key is made
    // with 0). With no marker nothing is built and Render draws nothing. The halo picture is the
    // one set before, else "Light_halo01.png" from the main storage.
    void AddObjects(Scene& scene, TuningControl& tuning, const std::string& prefix);
    // The picture every halo shows (held here), set before the batch is built.
    void SetTexture(IDirect3DTexture9* texture);
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    // The batch of the kinds as they stand (positions and tuning filled in), drawn with the effect
    // "InstHalos" over the texture (nothing is drawn without one).
    void Build();
    // Draws every halo with the device's current view and projection.
    void Render();
    uint32_t HaloCount() const;
    void OnLostDevice() override;

    std::map<std::string, HaloKind> m_Kinds;
    std::vector<HaloVertex> m_Vertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    IDirect3DVertexBuffer9* m_pVertexBuffer = nullptr;
    // The effect "InstHalos" over the halo texture.
    std::unique_ptr<Material> m_pMaterial;

private:
    IDirect3DTexture9* m_pTexture = nullptr;

    bool CreateVertexBuffer();
};

// Lamp billboards faded by view angle; angles in radians.
struct HaloGroup {
    float startDisappearAngle = 0;
    float endDisappearAngle = 1.5707964f;
    std::vector<std::pair<GeomObject*, GeomObject*>> objects;  // billboard, its parent (or null)
};
using HaloGroups = std::map<std::string, HaloGroup>;

// Appends every geometry object whose whole name matches to the group (made when missing).
void AddHaloGroupObjects(HaloGroups& groups, const std::string& name, Scene& scene, const std::string& pattern);
// Links each group's "<prefix>.<group>.StartDisappearAngle" and ".EndDisappearAngle" (degrees);
// missing keys are made with the group's current angles in degrees. The links live as long as
// the returned handles.
std::vector<TuningControl::CScopedLink> RegisterHaloGroupTuning(HaloGroups& groups, TuningControl& tuning,
                                                                const std::string& prefix);

// The brightness of a lamp billboard: billboard is the halo's world matrix (turned to the camera),
// lamp its local matrix times its parent's world matrix (the way the lamp shines).
D3DCOLOR HaloFadeColor(const D3DXMATRIX& billboard, const D3DXMATRIX& lamp, float startAngle, float endAngle);
// The same from the two facing directions (each normalised).
D3DCOLOR HaloFadeColorOfDot(float facingDotLamp, float startAngle, float endAngle);

}  // namespace environment

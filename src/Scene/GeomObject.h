#pragma once
// The scene object with geometry: an Object with meshes, optional mesh-frame (vertex) animation,
// per-object render-state overrides, light culling, a local bounding box, a face for the debug
// overlay (CObjectInformation) and one render-queue part per mesh. Also the occluder interface of
// the occluder set.

#include "Engine/OccluderSource.h"
#include "Engine/RefCounter.h"
#include "Scene/Object.h"
#include "Scene/RenderQueue.h"
#include "Utils/FixedSizePool.h"
#include "Utils/ObjectInformation.h"
#include "platform/d3d9/D3D9.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ScenePack {
class GeomObject;
class Mesh;
}

class Camera;
class Light;
class Material;
class Mesh;
class OctreeNode;
class COctreeManager;
class Scene;
class GeomObject;

// Positions and normals of one mesh of one mesh frame, 24 bytes per vertex.
class SoftwareMesh : public RefCounter {
public:
    explicit SoftwareMesh(const ScenePack::Mesh& message);
    std::vector<float> m_Vertices;  // 6 floats per vertex
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_Vertices.size() / 6); }
};

struct MeshAnimationState {
    float duration = 0.0f;
    float start = 0.0f;
    int32_t loopCount = 0;
    bool running = false;
    bool resetAtEnd = false;
    CLocalTimer timer;
    std::vector<float> frameTimes;
};

struct MeshFrame {
    float time = 0.0f;
    std::vector<RefPtr<SoftwareMesh>> meshes;
};

class GeomObjectPart : public RenderQueueObjectPart {
public:
    // mesh is the owner's mesh at meshIndex; the owner's meshes live as long as it does.
    GeomObjectPart(GeomObject* owner, uint32_t meshIndex, Mesh* mesh, bool alpha);
    void Render() override;
    void PrepareSortKey() override;
    void Prefetch(int depth) const override;
    // Prefetch from the part's owner and mesh as the caller holds them, without reading the part.
    static void PrefetchDraw(const GeomObject* owner, const Mesh* mesh, int depth);
    // The blend and alpha-test states of a part's kind (alpha or opaque), set before its draw.
    static void SetBlendStates(bool alpha);

    GeomObject* m_pOwner;
    Mesh* m_pMesh;
    uint32_t m_MeshIndex;
    bool m_bPriorityComputed = false;
    bool m_bAlpha;
};

// Allocated from a pool: a pack makes tens of thousands.
class alignas(64) GeomObject : public Object,
                               public RenderQueueObject,
                               public IOccluderSource,
                               public PooledAllocation<GeomObject> {
public:
    enum DebugFlags : uint32_t { kDebugAxes = 0x01, kDebugBox = 0x02, kDebugName = 0x08, kDebugOffscreenName = 0x10,
                                 kDebugMeshes = 0x20 };

    explicit GeomObject(const std::string& name);
    GeomObject(const ScenePack::GeomObject& message, Scene* scene);
    // A copy under a new name; its meshes are clones with their own vertices when ownBuffers, else
    // copies sharing the source's buffers.
    GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers);
    ~GeomObject() override;

    int32_t GetType() const override { return kGeomObject; }
    // As Object's; final, so that the render queue reads it without a virtual call.
    const D3DXVECTOR3* GetPosition() const final { return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41); }
    bool IsGeomObject() const override { return true; }
    bool HasAlphaMaterial() const override;
    void PreUpdate() override;
    bool IsVisible() const override { return m_bVisible; }
    void ReleaseExternalControl() override;

    uint32_t GetNumMeshes() const { return static_cast<uint32_t>(m_Meshes.size()); }
    // Null past the last mesh.
    Mesh* GetMesh(uint32_t index) const { return index < m_Meshes.size() ? m_Meshes[index] : nullptr; }
    void SetVisible(bool visible, bool recursive);
    // Gives the mesh another material; its part, already in the render queue, sorts by the new
    // material's alpha flag.
    void SetMeshMaterial(uint32_t index, Material* material);
    void EnableAmbient(bool enable, bool recursive);
    // Every mesh skinned in the vertex shader (or not); see Mesh::SetEnableHardwareSkinning.
    void SetEnableHardwareSkinning(bool on);
    D3DXVECTOR3 GetLocalBoundsMin() const;
    D3DXVECTOR3 GetLocalBoundsMax() const;
    D3DXVECTOR3 GetWorldBoundsMin(bool recursive) const;
    D3DXVECTOR3 GetWorldBoundsMax(bool recursive) const;
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const;
    bool UpdateVisibility();
    void GetScreenExtent(const Camera& camera, float* minX, float* minY, float* maxX, float* maxY) const;
    void RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex);
    // The same for the mesh at meshIndex, as the caller already holds it (not null).
    void RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh);
    // RenderMesh in two steps. The first sets the world transform and tests the mesh; false when
    // it is not drawn this frame (hidden, culled by the octree, the frustum or an occluder).
    bool PrepareMeshDraw(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh);
    // The second: own states, lights, the mesh's passes, debug drawing.
    void DrawPreparedMesh(IDirect3DDevice9* device, uint32_t meshIndex, Mesh* mesh);
    // Whether a draw of this object changes render states of its own (overrides, debug drawing,
    // a depth-write setting other than the current one).
    bool NeedsOwnStateLevel() const;
    bool HitTest(float x, float y, float* distance) const;
    // The object's entry in the debug overlay's registry, and the object of an entry (null for an
    // entry of anything else). GeomObjectInformation.cpp.
    CObjectInformation* GetInformation() { return &m_Information; }
    static GeomObject* FromInformation(CObjectInformation* entry);
    uint32_t GetVertexCount() const;
    uint32_t GetFaceCount() const;

    // A copy named source name + suffix with its materials renamed the same way (reused from the
    // scene when it has them, else copied into it). Refused with a log line when the source has
    // meshes and no scene is given: the material copies would have nowhere to go.
    static GeomObject* Clone(GeomObject* source, const std::string& suffix, Scene* scene, Object* parent,
                             bool isChildCall, bool ownBuffers, bool link, bool recursive);

    // RenderQueueObject
    int32_t GetPartCount() override { return static_cast<int32_t>(m_Meshes.size()); }
    RenderQueueObjectPart* GetPart(uint32_t index) override;
    // The parts made so far (GetPart makes them in mesh order), without making more; null past them.
    uint32_t GetMadePartCount() const { return m_FirstPart ? 1 + static_cast<uint32_t>(m_OtherParts.size()) : 0; }
    GeomObjectPart* GetMadePart(uint32_t index)
    {
        if (index >= GetMadePartCount())
            return nullptr;
        return index == 0 ? &*m_FirstPart : m_OtherParts[index - 1].get();
    }

    // IOccluderSource
    bool GetFirstMeshBounds(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum) const override;
    const D3DXMATRIX& GetWorldMatrix() const override { return m_WorldMatrix; }

    // What every draw reads comes first, together (the world matrix leads Object): the queue walks
    // the objects in distance order, not memory order, so each cache line a draw touches costs.
    alignas(64) std::vector<Mesh*> m_Meshes;
    bool m_bVisible = true;
    bool m_bOctreeCulled = false;
    bool m_bOctreeCullable = true;
    bool m_bLightRangeCulling = true;
    bool m_bHasExcludedLights = false;
    bool m_bOcclusionTest = true;
    // Render-state overrides: the flags here, their values below.
    bool m_bAmbientOverride = false;
    bool m_bDepthBiasOverride = false;
    bool m_bSrcBlendOverride = false;
    bool m_bDestBlendOverride = false;
    bool m_bFogColorOverride = false;
    bool m_bAlphaTestOverride = false;
    bool m_bAlphaBlendOverride = false;
    bool m_bFogEnableOverride = false;
    bool m_bFogDensityOverride = false;
    uint32_t m_DebugFlags = 0;
    uint32_t m_ZWriteEnable = 1;
    std::map<D3DRENDERSTATETYPE, uint32_t> m_ExtraRenderStates;
    // Read by the frame update of every object.
    MeshAnimationState m_MeshAnimation;
    std::vector<MeshFrame> m_MeshFrames;

    D3DCOLOR m_AmbientColor = 0;
    uint32_t m_DepthBias = 0;
    uint32_t m_SrcBlend = 0;
    uint32_t m_DestBlend = 0;
    D3DCOLOR m_FogColor = 0;
    uint32_t m_AlphaTestEnable = 0;
    bool m_bAlphaBlendEnable = false;
    bool m_bFogEnable = true;
    float m_FogDensity = 0.0f;
    std::vector<Light*> m_ExcludedLights;
    OctreeNode* m_pOctreeNode = nullptr;
    COctreeManager* m_pOctreeManager = nullptr;
    bool m_bStatic = false;
    // Drawn by a far object behind everything (the sky of the water's reflection), not as one of
    // the ordinary objects of its scene.
    bool m_bFar = false;
    D3DXVECTOR3 m_LocalBoundsMin{0, 0, 0};
    D3DXVECTOR3 m_LocalBoundsMax{0, 0, 0};
    // Render-queue parts, made on first request: the first in the object (most objects have one
    // mesh), the others apart. Their addresses stay while the object lives.
    std::optional<GeomObjectPart> m_FirstPart;
    std::vector<std::unique_ptr<GeomObjectPart>> m_OtherParts;

private:
    friend class DrawRun;  // turns the lights off and on around its draws

    // The debug overlay's view of the object.
    class Information : public CObjectInformation {
    public:
        explicit Information(GeomObject& owner) : m_Owner(owner) {}
        std::string GetName() const override { return m_Owner.GetName(); }
        unsigned GetVertexCount() const override { return m_Owner.GetVertexCount(); }
        unsigned GetFaceCount() const override { return m_Owner.GetFaceCount(); }
        D3DXVECTOR3 GetPosition() const override { return *m_Owner.GetPosition(); }
        bool HitTest(float x, float y, float& distance) override { return m_Owner.HitTest(x, y, &distance); }
        bool IsVisible() const override { return m_Owner.m_bVisible; }
        GeomObject& GetOwner() const { return m_Owner; }

    private:
        GeomObject& m_Owner;
    };

    bool HasRenderStateOverrides() const;
    void ApplyRenderStateOverrides();
    void CullLights(std::vector<Light*>& switchedOff);
    void RestoreLights(const std::vector<Light*>& switchedOff);
    void DrawObjectDebug(uint32_t meshIndex);
    // The debug drawing of a mesh that is not drawn (hidden, culled by the octree or missing).
    void DrawDebugOfUndrawn(uint32_t meshIndex);
    void SelectMeshFrame(float b, size_t* frame, float* blend) const;

    Information m_Information{*this};
};

// The object whose mesh is being drawn (for the materials' error messages).
extern GeomObject* g_pCurrentGeomObject;

#pragma once
// The scene's spatial index of its static geometry objects: a tree of axis-aligned boxes (an octree,
// or a quadtree splitting x and y) that marks, once a frame, every static object whose box lies
// outside the view frustum as culled. Nodes test their eight corners against the frustum planes;
// a node wholly outside or wholly inside decides for its whole subtree.

#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;

struct OctreeEntry {
    GeomObject* object = nullptr;
    D3DXVECTOR3 max{0, 0, 0};
    D3DXVECTOR3 min{0, 0, 0};

    void UpdateBounds();
    void DrawBox() const;
};

// 8 for an octree (kind 1), 4 for a quadtree (kind 2), else 0.
int32_t GetOctreeChildCount(int32_t kind);

class OctreeNode {
public:
    OctreeNode();

    void Build(const std::vector<OctreeEntry*>& objects, int32_t kind, const OctreeNode* parent, int32_t depth);
    void GetChildBounds(int32_t kind, uint32_t index, D3DXVECTOR3* max, D3DXVECTOR3* min) const;
    // Sets visible and fullyInside for this node alone against g_FrustumPlanes.
    void TestFrustum();
    void CullByPlanes();
    void RemoveObject(const GeomObject* object);
    void DrawEmptyLeaves() const;

    const D3DXVECTOR3& GetMax() const { return max; }
    const D3DXVECTOR3& GetMin() const { return min; }
    void SetMax(float x, float y, float z) { max = D3DXVECTOR3(x, y, z); }
    void SetMin(float x, float y, float z) { min = D3DXVECTOR3(x, y, z); }
    bool IsVisible() const { return visible; }
    bool IsFullyInside() const { return fullyInside; }
    size_t GetChildCount() const { return children.size(); }
    const OctreeNode& GetChild(size_t i) const { return *children[i]; }
    const std::vector<OctreeEntry*>& GetObjects() const { return objects; }

private:
    void WriteCorners();

    std::vector<std::unique_ptr<OctreeNode>> children;
    std::vector<OctreeEntry*> objects;
    std::array<D3DXVECTOR3, 8> corners{};
    D3DXVECTOR3 max{0, 0, 0};
    D3DXVECTOR3 min{0, 0, 0};
    bool visible = true;
    bool fullyInside = false;
};

// The twelve edges of a box in the white or red of the statistics view.
void DrawBoundingBox(const D3DXCOLOR& color, const D3DXVECTOR3& min, const D3DXVECTOR3& max);

class COctreeManager {
public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void CollectStaticObjects();
    // Empties the entries and the tree first, so a second call does not list objects twice.
    void UpdateStaticObjects(int32_t kind, int32_t depth);
    void RebuildTree(int32_t kind, int32_t depth);
    void RemoveObject(GeomObject* object);
    void RemoveSceneObject(Object* object);
    void SetOcclusionEnabled(bool enabled);
    bool IsOcclusionEnabled() const { return m_bEnabled; }
    void UpdateOcclusion();
    void ResetOcclusion();
    void SetMeshFrustumTest(bool flag);
    uint32_t GetOccludedCount() const;
    void DrawCounts() const;
    void DrawStatistics() const;
    void DumpStaticObjects() const;

    const std::vector<std::unique_ptr<OctreeEntry>>& GetEntries() const { return m_Entries; }
    const OctreeNode& GetRoot() const { return *m_Root; }

private:
    void Clear();

    Scene* m_pScene;
    std::vector<std::unique_ptr<OctreeEntry>> m_Entries;
    std::vector<GeomObject*> m_Excluded;
    std::unique_ptr<OctreeNode> m_Root;
    bool m_bEnabled = true;
};

/*
 * COctreeManager marks as static the scene geometry objects that have meshes, are not billboards,
 * reference no bones and are not excluded. It owns one OctreeEntry per static object. RebuildTree
 * refreshes each entry's world bounds and builds a tree of OctreeNodes that hold raw pointers to
 * the entries. Kind 1 splits a node into 8 children and kind 2 into 4, splitting only x and y.
 * UpdateOcclusion clears every m_bOctreeCulled flag, then walks the tree against g_FrustumPlanes,
 * setting the flag on entries of nodes outside the frustum. UpdateStaticObjects runs the full
 * order: Clear, CollectStaticObjects, then RebuildTree.
 */
#include "Scene/Octree.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/DebugInfo.h"

#include <algorithm>
#include <regex>

namespace {

// The largest finite float, so the root box starts inverted and the first entry sets it.
constexpr float kFloatMax = 3.4028235e38f;

// Corner 0 is `a` and corner 1 is `b`. DrawBoundingBox's index pairs depend on this order, and
// TestFrustum tests all eight corners.
std::array<D3DXVECTOR3, 8> BoxCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
            D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
            D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

// The entry's box must lie wholly inside the node. An entry straddling a split stays only in the
// parent, so a partly visible parent never culls it. Boxes touching a midplane exactly fit both
// children.
bool Holds(const OctreeNode& node, const OctreeEntry& entry)
{
    const D3DXVECTOR3& hi = node.GetMax();
    const D3DXVECTOR3& lo = node.GetMin();
    return entry.max.x <= hi.x && entry.max.y <= hi.y && entry.max.z <= hi.z && entry.min.x >= lo.x &&
           entry.min.y >= lo.y && entry.min.z >= lo.z;
}

void SetCulled(const std::vector<OctreeEntry*>& entries, bool culled)
{
    for (OctreeEntry* entry : entries)
        entry->object->m_bOctreeCulled = culled;
}

}  // namespace

void OctreeEntry::UpdateBounds()
{
    // An object with no meshes gets a zero box at the origin.
    if (object->GetNumMeshes() == 0) {
        LogPrintf(g_Log,
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  object->GetName().c_str());
        max = min = D3DXVECTOR3(0, 0, 0);
        return;
    }
    max = object->GetWorldBoundsMax(false);
    min = object->GetWorldBoundsMin(false);
}

void OctreeEntry::DrawBox() const
{
    DrawBoundingBox(D3DXCOLOR(1, 1, 1, 1), min, max);
}

int32_t GetOctreeChildCount(int32_t kind)
{
    // Any other kind gives 0 children, so the node stays a leaf.
    return kind == 1 ? 8 : kind == 2 ? 4 : 0;
}

void DrawBoundingBox(const D3DXCOLOR& color, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    // The box's 12 edges, as index pairs into BoxCorners' order; the two corners of each pair
    // differ in one coordinate.
    static const int kPairs[12][2] = {{7, 3}, {3, 1}, {1, 6}, {6, 7}, {0, 2}, {2, 4},
                                      {4, 5}, {5, 0}, {7, 0}, {3, 2}, {1, 4}, {6, 5}};
    const auto corners = BoxCorners(min, max);
    const DebugColor c{color.r, color.g, color.b, color.a};
    for (const auto& pair : kPairs) {
        const D3DXVECTOR3& a = corners[size_t(pair[0])];
        const D3DXVECTOR3& b = corners[size_t(pair[1])];
        CDebugInfo::Instance()->AddLine({a.x, a.y, a.z}, {b.x, b.y, b.z}, c);
    }
}

OctreeNode::OctreeNode() = default;

void OctreeNode::WriteCorners()
{
    corners = BoxCorners(min, max);
}

void OctreeNode::Build(const std::vector<OctreeEntry*>& entries, int32_t kind, const OctreeNode* parent, int32_t depth)
{
    objects.clear();
    // A child's bounds were already set by GetChildBounds; it keeps only those of the parent's
    // entries that fit inside.
    if (parent) {
        for (OctreeEntry* entry : entries)
            if (Holds(*this, *entry))
                objects.push_back(entry);
    } else {
        // The root takes every entry and the union of their boxes. With no entries, the box stays
        // inverted at ±kFloatMax.
        objects = entries;
        max = D3DXVECTOR3(-kFloatMax, -kFloatMax, -kFloatMax);
        min = D3DXVECTOR3(kFloatMax, kFloatMax, kFloatMax);
        for (const OctreeEntry* entry : entries) {
            D3DXVec3Maximize(&max, &max, &entry->max);
            D3DXVec3Minimize(&min, &min, &entry->min);
        }
    }
    WriteCorners();
    children.clear();
    // `depth` counts the levels still to build. Example: depth 2 with kind 1 gives the root, 8
    // children and 64 grandchildren. Depth 0 or an unknown kind makes a leaf.
    const int32_t n = GetOctreeChildCount(kind);
    if (depth <= 0 || n == 0)
        return;
    children.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        auto child = std::make_unique<OctreeNode>();
        GetChildBounds(kind, uint32_t(i), &child->max, &child->min);
        child->Build(objects, kind, this, depth - 1);
        children[size_t(i)] = std::move(child);
    }
}

void OctreeNode::GetChildBounds(int32_t kind, uint32_t index, D3DXVECTOR3* outMax, D3DXVECTOR3* outMin) const
{
    // Splits at the centre. Bit 0 set takes the upper x half. Bits 1 and 2 set take the lower y
    // and z halves. Example: index 1 of kind 1 is the upper half on all three axes.
    const D3DXVECTOR3 c = (min + max) * 0.5f;
    *outMin = min;
    *outMax = max;
    if (index & 1)
        outMin->x = c.x;
    else
        outMax->x = c.x;
    if (index & 2)
        outMax->y = c.y;
    else
        outMin->y = c.y;
    if (kind == 1) {
        if (index & 4)
            outMax->z = c.z;
        else
            outMin->z = c.z;
    }
}

void OctreeNode::TestFrustum()
{
    visible = true;
    fullyInside = false;
    int inside = 0;
    // Counts the corners on the positive side of each plane. A plane with no such corner hides the
    // node. A box lying outside near a frustum corner can still count as visible, which only costs
    // drawing it.
    for (const D3DXPLANE& plane : g_FrustumPlanes) {
        int count = 0;
        for (const D3DXVECTOR3& p : corners)
            count += plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d > 0.0f ? 1 : 0;
        if (count == 0) {
            visible = false;
            return;
        }
        inside += count;
    }
    // 48 is eight corners passing on six planes, meaning the whole box is inside.
    fullyInside = inside == 48;
}

void OctreeNode::CullByPlanes()
{
    // An empty node returns before testing, leaving its children and flags untouched.
    if (objects.empty())
        return;
    TestFrustum();
    if (!visible) {
        SetCulled(objects, true);
    } else if (fullyInside) {
        SetCulled(objects, false);
    } else {
        for (auto& child : children)
            child->CullByPlanes();
    }
}

void OctreeNode::RemoveObject(const GeomObject* object)
{
    // Only the first match is erased, which is enough because each object has one entry.
    auto it = std::find_if(objects.begin(), objects.end(), [object](OctreeEntry* e) { return e->object == object; });
    if (it != objects.end())
        objects.erase(it);
    for (auto& child : children)
        child->RemoveObject(object);
}

void OctreeNode::DrawEmptyLeaves() const
{
    if (children.empty() && objects.empty())
        DrawBoundingBox(D3DXCOLOR(1, 0, 0, 1), min, max);
    for (const auto& child : children)
        child->DrawEmptyLeaves();
}

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_Root(std::make_unique<OctreeNode>()) {}

COctreeManager::~COctreeManager()
{
    // Objects that outlive the manager (a scene deletes it before its objects) must not call back
    // into it: those with an entry, and every scene object it collected from.
    for (const auto& entry : m_Entries)
        if (entry->object->m_pOctreeManager == this)
            entry->object->m_pOctreeManager = nullptr;
    if (!m_pScene)
        return;
    for (const auto& [name, object] : m_pScene->m_Objects)
        if (object && object->GetType() == Object::kGeomObject &&
            static_cast<GeomObject*>(object)->m_pOctreeManager == this)
            static_cast<GeomObject*>(object)->m_pOctreeManager = nullptr;
}

void COctreeManager::AddExcludedStaticObject(GeomObject* object)
{
    m_Excluded.push_back(object);
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // Looked up by name among geometry objects. A missing name is logged and ignored.
    Object* object = m_pScene ? m_pScene->GetObject(name, Object::kGeomObject) : nullptr;
    if (!object) {
        LogPrintf(g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    m_Excluded.push_back(static_cast<GeomObject*>(object));
}

void COctreeManager::CollectStaticObjects()
{
    if (!m_pScene)
        return;
    std::vector<Object*> boneObjects;
    for (const auto& [name, object] : m_pScene->m_Objects) {
        if (!object || object->GetType() != Object::kGeomObject)
            continue;
        auto* geom = static_cast<GeomObject*>(object);
        // Every geometry object gets the back pointer, even one that gets no entry; the destructor
        // clears it through the scene for that reason.
        geom->m_pOctreeManager = this;
        if (geom->GetNumMeshes() == 0 || geom->m_bBillboard)
            continue;
        bool hasBones = false;
        for (const Mesh* mesh : geom->m_Meshes) {
            // Any bone reference keeps the object dynamic. Each referenced bone object is
            // collected once.
            for (const BoneRef& bone : mesh->m_BoneRefs) {
                hasBones = true;
                Object* boneObject = m_pScene->GetObject(bone.name, Object::kGeomObject);
                if (boneObject && std::find(boneObjects.begin(), boneObjects.end(), boneObject) == boneObjects.end())
                    boneObjects.push_back(boneObject);
            }
        }
        if (hasBones || std::find(m_Excluded.begin(), m_Excluded.end(), geom) != m_Excluded.end())
            continue;
        geom->m_bStatic = true;
        auto entry = std::make_unique<OctreeEntry>();
        entry->object = geom;
        m_Entries.push_back(std::move(entry));
    }
    // Bone objects, and root children that were not made static, are released from external
    // control.
    for (Object* bone : boneObjects)
        bone->ReleaseExternalControl();
    if (m_pScene->m_pRoot)
        for (Object* child : std::vector<Object*>(m_pScene->m_pRoot->m_Children))
            if (child->GetType() != Object::kGeomObject || !static_cast<GeomObject*>(child)->m_bStatic)
                child->ReleaseExternalControl();
}

void COctreeManager::Clear()
{
    for (const auto& entry : m_Entries) {
        // Flags are reset before the entries are dropped. The root is then replaced, so no node
        // keeps pointers to freed entries.
        entry->object->m_bOctreeCulled = false;
        entry->object->m_bStatic = false;
    }
    m_Entries.clear();
    m_Root = std::make_unique<OctreeNode>();
}

void COctreeManager::UpdateStaticObjects(int32_t kind, int32_t depth)
{
    // Clear runs first because CollectStaticObjects appends; without it every entry would be
    // duplicated.
    Clear();
    CollectStaticObjects();
    RebuildTree(kind, depth);
}

void COctreeManager::RebuildTree(int32_t kind, int32_t depth)
{
    std::vector<OctreeEntry*> entries;
    for (const auto& entry : m_Entries) {
        // Bounds are recomputed on every rebuild from the objects' current world matrices.
        entry->UpdateBounds();
        entries.push_back(entry.get());
    }
    m_Root->Build(entries, kind, nullptr, depth);
}

void COctreeManager::RemoveObject(GeomObject* object)
{
    auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                           [object](const std::unique_ptr<OctreeEntry>& e) { return e->object == object; });
    if (it == m_Entries.end())
        return;
    // The entry is taken out of the tree before the manager frees it, since nodes hold raw
    // pointers to it. The object's flag is reset so it does not stay culled.
    m_Root->RemoveObject(object);
    m_Entries.erase(it);
    object->m_bOctreeCulled = false;
}

void COctreeManager::RemoveSceneObject(Object* object)
{
    if (object && object->GetType() == Object::kGeomObject)
        RemoveObject(static_cast<GeomObject*>(object));
}

void COctreeManager::SetOcclusionEnabled(bool enabled)
{
    // Turning culling off clears every flag, so no object stays hidden.
    if (m_bEnabled && !enabled)
        ResetOcclusion();
    m_bEnabled = enabled;
}

void COctreeManager::UpdateOcclusion()
{
    // With no entries, or with culling disabled, the flags are left as they are.
    if (m_Entries.empty() || !m_bEnabled)
        return;
    ResetOcclusion();
    m_Root->CullByPlanes();
}

void COctreeManager::ResetOcclusion()
{
    for (const auto& entry : m_Entries)
        entry->object->m_bOctreeCulled = false;
}

void COctreeManager::SetMeshFrustumTest(bool flag)
{
    // Sets the per-mesh cull-test flag on every mesh of every static object.
    for (const auto& entry : m_Entries)
        for (Mesh* mesh : entry->object->m_Meshes)
            mesh->m_bCullTest = flag;
}

uint32_t COctreeManager::GetOccludedCount() const
{
    return static_cast<uint32_t>(std::count_if(m_Entries.begin(), m_Entries.end(),
                                               [](const auto& e) { return e->object->m_bOctreeCulled; }));
}

void COctreeManager::DrawCounts() const
{
    char text[96];
    std::snprintf(text, sizeof text, "Total object count: %zu", m_Entries.size());
    CDebugInfo::Instance()->AddText(200, 100, text, {1, 1, 1, 1}, false);
    std::snprintf(text, sizeof text, "Cctree occluded count: %d", static_cast<int>(GetOccludedCount()));
    CDebugInfo::Instance()->AddText(200, 120, text, {1, 1, 1, 1}, false);
}

void COctreeManager::DrawStatistics() const
{
    DrawCounts();
    // Empty leaves are drawn red and every entry's box white.
    m_Root->DrawEmptyLeaves();
    for (const auto& entry : m_Entries)
        entry->DrawBox();
}

void COctreeManager::DumpStaticObjects() const
{
    const std::string line(50, '=');
    LogPrintf(g_Log, "%s\n", line.c_str());
    LogPrintf(g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_Entries.size()));
    int position = 1;
    for (const auto& entry : m_Entries)
        LogPrintf(g_Log, "(% 4i) Static object: \"%s\"\n", position++, entry->object->GetName().c_str());
    LogPrintf(g_Log, "%s\n", line.c_str());
}

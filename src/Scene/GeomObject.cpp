/*
 * Builds scene objects that carry meshes and answers geometric questions about them. From a pack
 * message the first frame's meshes become the drawn Mesh objects; with several frames, every frame
 * also keeps a SoftwareMesh copy of six floats per vertex, and PreUpdate blends two neighbouring
 * frames into the meshes' vertex buffers by animation time, with SelectMeshFrame picking the pair.
 * Each Mesh is AddRef'd on entry and released by the destructor, which also leaves the octree and
 * clears g_pCurrentGeomObject. Render-queue parts are made lazily per mesh; bounds, ray and screen
 * queries walk the meshes' vertices or boxes.
 */
#include "Scene/GeomObject.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Frustum.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

// Cleared by the destructor when it points at the object being destroyed.
GeomObject* g_pCurrentGeomObject = nullptr;

namespace {

// Starting value for running minima and maxima: the first point replaces it, and with no vertices
// the result stays at plus or minus this value.
constexpr float kFloatMax = 3.4028235e38f;

void WidenByMeshes(const std::vector<Mesh*>& meshes, const D3DXMATRIX* world, D3DXVECTOR3* low, D3DXVECTOR3* high);

}  // namespace

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& message)
{
    // The stride comes from the vertex format; each vertex keeps only its first 24 bytes, six
    // floats, and a negative vertex count counts as zero.
    const uint32_t stride = D3DXGetFVFVertexSize(static_cast<DWORD>(message.vertexformat()));
    const uint32_t count = static_cast<uint32_t>(std::max(message.numvertices(), 0));
    m_Vertices.assign(size_t(count) * 6, 0.0f);
    const std::string& bytes = message.vertices();
    for (uint32_t i = 0; i < count; ++i) {
        const size_t from = size_t(i) * stride;
        if (stride < 24 || from + 24 > bytes.size())
            break;  // the reader drops such meshes; the rest stays zero
        std::memcpy(&m_Vertices[size_t(i) * 6], bytes.data() + from, 24);
    }
}

GeomObject::GeomObject(const std::string& name) : Object(name) {}

GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* scene) : Object(message.object())
{
    // Frame storage and frame times exist only with two or more frames; a single frame builds the
    // drawn meshes alone.
    const int frames = message.meshframe_size();
    if (frames > 1)
        m_MeshFrames.resize(static_cast<size_t>(frames));
    const bool variant = scene && scene->MatchesMeshVariantPattern(GetName());
    for (int i = 0; i < frames; ++i) {
        const ScenePack::MeshFrame& frame = message.meshframe(i);
        if (i == 0) {
            for (int j = 0; j < frame.mesh_size(); ++j) {
                // Only the first frame makes drawn meshes; the last argument tells each mesh
                // whether the object has just one frame.
                Mesh* mesh = new Mesh(frame.mesh(j), scene, this, static_cast<uint32_t>(j), frames == 1);
                mesh->m_bVariant = variant;
                mesh->AddRef();
                m_Meshes.push_back(mesh);
            }
        }
        if (frames > 1) {
            // Pack frame times are in milliseconds: 1500 becomes 1.5.
            const float t = static_cast<float>(frame.time()) * 0.001f;
            m_MeshAnimation.frameTimes.push_back(t);
            MeshFrame& target = m_MeshFrames[static_cast<size_t>(i)];
            target.time = t;
            // At most kMaxListEntries meshes per frame are kept.
            for (int j = 0; j < std::min(frame.mesh_size(), ScenePack::kMaxListEntries); ++j)
                target.meshes.emplace_back(new SoftwareMesh(frame.mesh(j)));
        }
    }
    // The meshes' own boxes hold the same minima and maxima as a walk over all their vertices.
    m_LocalBoundsMin = D3DXVECTOR3(kFloatMax, kFloatMax, kFloatMax);
    m_LocalBoundsMax = D3DXVECTOR3(-kFloatMax, -kFloatMax, -kFloatMax);
    for (const Mesh* mesh : m_Meshes) {
        D3DXVec3Minimize(&m_LocalBoundsMin, &m_LocalBoundsMin, &mesh->m_BoundsMin);
        D3DXVec3Maximize(&m_LocalBoundsMax, &m_LocalBoundsMax, &mesh->m_BoundsMax);
    }
}

GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers)
    : Object(source, name), m_bVisible(source.m_bVisible), m_bOctreeCullable(source.m_bOctreeCullable),
      m_bLightRangeCulling(source.m_bLightRangeCulling), m_bHasExcludedLights(source.m_bHasExcludedLights),
      m_bOcclusionTest(source.m_bOcclusionTest), m_bAmbientOverride(source.m_bAmbientOverride),
      m_bDepthBiasOverride(source.m_bDepthBiasOverride), m_bSrcBlendOverride(source.m_bSrcBlendOverride),
      m_bDestBlendOverride(source.m_bDestBlendOverride), m_bFogColorOverride(source.m_bFogColorOverride),
      m_bAlphaTestOverride(source.m_bAlphaTestOverride), m_bAlphaBlendOverride(source.m_bAlphaBlendOverride),
      m_bFogEnableOverride(source.m_bFogEnableOverride), m_bFogDensityOverride(source.m_bFogDensityOverride),
      m_DebugFlags(source.m_DebugFlags), m_ZWriteEnable(source.m_ZWriteEnable),
      m_ExtraRenderStates(source.m_ExtraRenderStates), m_MeshAnimation(source.m_MeshAnimation),
      m_MeshFrames(source.m_MeshFrames), m_AmbientColor(source.m_AmbientColor),
      m_DepthBias(source.m_DepthBias), m_SrcBlend(source.m_SrcBlend), m_DestBlend(source.m_DestBlend),
      m_FogColor(source.m_FogColor), m_AlphaTestEnable(source.m_AlphaTestEnable),
      m_bAlphaBlendEnable(source.m_bAlphaBlendEnable), m_bFogEnable(source.m_bFogEnable),
      m_FogDensity(source.m_FogDensity), m_ExcludedLights(source.m_ExcludedLights), m_LocalBoundsMin(source.m_LocalBoundsMin), m_LocalBoundsMax(source.m_LocalBoundsMax)
{
    // A copy is not in the spatial tree until that is rebuilt.
    m_Children.clear();
    // The copy starts with no modifiers.
    m_Modifiers.clear();
    for (uint32_t i = 0; i < source.m_Meshes.size(); ++i) {
        // ownBuffers picks Clone over Mesh's copy constructor; either way the mesh is re-pointed
        // at this object with its index, and the AddRef pairs with the destructor's Release.
        Mesh* mesh = ownBuffers ? source.m_Meshes[i]->Clone() : new Mesh(*source.m_Meshes[i]);
        mesh->m_pOwner = this;
        mesh->m_MeshIndex = i;
        mesh->AddRef();
        m_Meshes.push_back(mesh);
    }
}

GeomObject::~GeomObject()
{
    // Leaves the octree and the current-object pointer before releasing the meshes it holds
    // references to.
    if (m_pOctreeManager)
        m_pOctreeManager->RemoveObject(this);
    if (g_pCurrentGeomObject == this)
        g_pCurrentGeomObject = nullptr;
    for (Mesh* mesh : m_Meshes)
        mesh->Release();
}

void GeomObject::ReleaseExternalControl()
{
    if (m_pOctreeManager)
        m_pOctreeManager->RemoveObject(this);
    // Handed back from external control, the object leaves the octree and is no longer static.
    m_bStatic = false;
    Object::ReleaseExternalControl();
}

void GeomObject::PreUpdate()
{
    MeshAnimationState& anim = m_MeshAnimation;
    if (!anim.running)
        m_bPreUpdateWork = false;  // until the next start
    // Animation runs only when not externally controlled, running, with two or more frames and a
    // positive duration; the negated test also rejects a NaN duration.
    if (m_bExternallyControlled || !anim.running || m_MeshFrames.size() < 2 || !(anim.duration > 0.0f))
        return;
    const float t = static_cast<float>(anim.timer.GetTime());
    // Time wraps by the duration. loopCount -1 loops for ever; otherwise, once the completed loops
    // reach it, the animation stops and pins to the start or the end: duration 2, loopCount 3, t
    // 6.5 give floor(3.25) = 3, so b becomes 0 or 2.
    float b = std::fmod(t, anim.duration);
    if (anim.loopCount != -1 && std::floor(t / anim.duration) >= static_cast<float>(anim.loopCount)) {
        anim.running = false;
        b = anim.resetAtEnd ? 0.0f : anim.duration;
    }
    // The start offset shifts the wrapped time onto the frame times.
    b += anim.start;
    size_t frame = 0;
    float blend = 0.0f;
    SelectMeshFrame(b, &frame, &blend);

    // frame + 1 is in range: SelectMeshFrame gives at most m - 2, or 0, and the checks above
    // ensure a second frame.
    const MeshFrame& a = m_MeshFrames[frame];
    const MeshFrame& next = m_MeshFrames[frame + 1];
    // Only meshes that both frames and the object have, and only the vertices all three hold.
    const size_t meshes = std::min({next.meshes.size(), a.meshes.size(), m_Meshes.size()});
    for (size_t j = 0; j < meshes; ++j) {
        Mesh* mesh = m_Meshes[j];
        if (mesh->m_Stride < 24 || !mesh->m_VertexBuffer)
            continue;
        uint8_t* out = mesh->m_VertexBuffer->Lock(true);
        // The smallest of the mesh's vertices, both frames' vertices and what the buffer holds at
        // this stride.
        const uint32_t count = std::min({mesh->m_NumVertices, a.meshes[j]->GetVertexCount(),
                                         next.meshes[j]->GetVertexCount(),
                                         mesh->m_VertexBuffer->GetSize() / mesh->m_Stride});
        const float* va = a.meshes[j]->m_Vertices.data();
        const float* vb = next.meshes[j]->m_Vertices.data();
        // Linear blend of six floats per vertex: blend 0.25 gives 0.75 of frame a plus 0.25 of the
        // next. Bytes past the first 24 of each vertex stay as they are.
        for (uint32_t v = 0; v < count; ++v, out += mesh->m_Stride, va += 6, vb += 6) {
            float values[6];
            for (int k = 0; k < 6; ++k)
                values[k] = (1.0f - blend) * va[k] + blend * vb[k];
            std::memcpy(out, values, sizeof values);
        }
    }
}

// Finds the frame pair bracketing b and the fraction between them. A first guess scales b linearly
// over the time span, then a walk forward or back finds the bracket: times 0, 1, 2, 4 and b 3 give
// a guess of 3 * 3 / 4 = 2.25, index 2, bracket 2..4, blend (3 - 2) / 2 = 0.5.
void GeomObject::SelectMeshFrame(float b, size_t* frame, float* blend) const
{
    const std::vector<float>& times = m_MeshAnimation.frameTimes;
    const int32_t m = static_cast<int32_t>(std::min(times.size(), m_MeshFrames.size()));
    *frame = 0;
    *blend = 0.0f;
    // With fewer than two usable times and frames, frame 0 and blend 0 stand.
    if (m < 2)
        return;
    const float span = times[size_t(m - 1)] - times[0];
    // Equal frame times give no guess: the search starts from the first frame.
    const float guessValue = span > 0.0f ? float(m - 1) * (b - times[0]) / span : 0.0f;
    // A negative or NaN guess (b before the first time) or a guess of m or more leaves frame 0 and
    // blend 0.
    if (!(guessValue >= 0.0f) || guessValue >= float(m))
        return;
    const int32_t g = static_cast<int32_t>(guessValue);
    // A guess in [m - 1, m) means b at or just past the last time: the last pair at its end, blend
    // 1.
    if (g == m - 1) {
        *frame = size_t(m - 2);
        *blend = 1.0f;
        return;
    }
    auto bracket = [&](int32_t i) {
        return i >= 0 && i + 1 < m && times[size_t(i)] <= b && b <= times[size_t(i) + 1];
    };
    int32_t i = g;
    if (b >= times[size_t(g)]) {
        while (i + 1 < m && !bracket(i))
            ++i;
    } else {
        // b lies before the guessed frame's time, so the search starts one frame lower.
        i = g - 1;
        while (i >= 0 && !bracket(i))
            --i;
    }
    // With no bracket found, for instance with unsorted times, frame 0 and blend 0 stand.
    if (!bracket(i))
        return;
    *frame = size_t(i);
    // Equal neighbouring times give blend 0 rather than a division by zero.
    const float width = times[size_t(i) + 1] - times[size_t(i)];
    *blend = width > 0.0f ? (b - times[size_t(i)]) / width : 0.0f;
}

void GeomObject::SetMeshMaterial(uint32_t index, Material* material)
{
    Mesh* mesh = GetMesh(index);
    // An index with no mesh is ignored.
    if (!mesh)
        return;
    mesh->SetMaterial(material);
    // The part GetMadePart returns, if any, takes the mesh's alpha flag after the material change.
    if (GeomObjectPart* made = GetMadePart(index))
        made->m_bAlpha = mesh->m_bHasAlpha;
}

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    // Recursion descends only through geometry children; a child of another type stops it, unlike
    // EnableAmbient, which walks every descendant.
    for (Object* child : m_Children)
        if (child->GetType() == kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void GeomObject::EnableAmbient(bool enable, bool recursive)
{
    m_bAmbientOverride = enable;
    if (!recursive)
        return;
    // Breadth first over all descendants, passing through objects of any type and setting the flag
    // on geometry ones.
    std::deque<Object*> queue(m_Children.begin(), m_Children.end());
    while (!queue.empty()) {
        Object* object = queue.front();
        queue.pop_front();
        if (object->GetType() == kGeomObject)
            static_cast<GeomObject*>(object)->m_bAmbientOverride = enable;
        queue.insert(queue.end(), object->m_Children.begin(), object->m_Children.end());
    }
}

void GeomObject::SetEnableHardwareSkinning(bool on)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetEnableHardwareSkinning(on);
}

namespace {

void WidenByMeshes(const std::vector<Mesh*>& meshes, const D3DXMATRIX* world, D3DXVECTOR3* low, D3DXVECTOR3* high)
{
    for (const Mesh* mesh : meshes) {
        // Meshes whose stride cannot hold a position are skipped.
        if (mesh->m_Stride < sizeof(D3DXVECTOR3))
            continue;
        for (uint32_t v = 0; v < mesh->m_NumVertices; ++v) {
            D3DXVECTOR3 p = mesh->GetPosition(v);
            // With a world matrix each vertex is moved to world space before widening; without one
            // the box is local.
            if (world)
                D3DXVec3TransformCoord(&p, &p, world);
            D3DXVec3Minimize(low, low, &p);
            D3DXVec3Maximize(high, high, &p);
        }
    }
}

}  // namespace

D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
    D3DXVECTOR3 low(kFloatMax, kFloatMax, kFloatMax), high(-kFloatMax, -kFloatMax, -kFloatMax);
    // Walks every vertex on each call rather than using the meshes' stored boxes.
    WidenByMeshes(m_Meshes, nullptr, &low, &high);
    return low;
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
    D3DXVECTOR3 low(kFloatMax, kFloatMax, kFloatMax), high(-kFloatMax, -kFloatMax, -kFloatMax);
    WidenByMeshes(m_Meshes, nullptr, &low, &high);
    return high;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool recursive) const
{
    D3DXVECTOR3 low(kFloatMax, kFloatMax, kFloatMax), high(-kFloatMax, -kFloatMax, -kFloatMax);
    WidenByMeshes(m_Meshes, &m_WorldMatrix, &low, &high);
    // Children count only when they are geometry objects; their own children count through their
    // recursion.
    if (recursive)
        for (const Object* child : m_Children)
            if (child->GetType() == kGeomObject) {
                const D3DXVECTOR3 c = static_cast<const GeomObject*>(child)->GetWorldBoundsMin(true);
                D3DXVec3Minimize(&low, &low, &c);
            }
    return low;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool recursive) const
{
    D3DXVECTOR3 low(kFloatMax, kFloatMax, kFloatMax), high(-kFloatMax, -kFloatMax, -kFloatMax);
    WidenByMeshes(m_Meshes, &m_WorldMatrix, &low, &high);
    if (recursive)
        for (const Object* child : m_Children)
            if (child->GetType() == kGeomObject) {
                const D3DXVECTOR3 c = static_cast<const GeomObject*>(child)->GetWorldBoundsMax(true);
                D3DXVec3Maximize(&high, &high, &c);
            }
    return high;
}

bool GeomObject::GetFirstMeshBounds(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum) const
{
    // No meshes or an empty first mesh gives false; otherwise the first mesh's stored box.
    if (m_Meshes.empty() || m_Meshes[0]->m_NumVertices == 0)
        return false;
    minimum = m_Meshes[0]->m_BoundsMin;
    maximum = m_Meshes[0]->m_BoundsMax;
    return true;
}

bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const
{
    bool found = false;
    float best = 0.0f;
    for (const Mesh* mesh : m_Meshes) {
        D3DXVECTOR3 point;
        if (!mesh->IntersectRay(&point, origin, direction, m_WorldMatrix))
            continue;
        const D3DXVECTOR3 d = point - origin;
        // Squared distances order hits as distances do; the nearest hit over all meshes wins.
        const float distance = D3DXVec3LengthSq(&d);
        if (!found || distance < best) {
            found = true;
            best = distance;
            *hit = point;
        }
    }
    return found;
}

bool GeomObject::UpdateVisibility()
{
    // The world transform goes to the device helper before the meshes are tested.
    CGraphicsDevice::Instance()->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    bool visible = false;
    for (Mesh* mesh : m_Meshes) {
        mesh->UpdateFrustumVisibility();
        // Each mesh is tested even after one is visible, since the call comes before the ||, so
        // every m_bInFrustum is refreshed.
        visible = visible || mesh->m_bInFrustum;
    }
    return visible;
}

uint32_t GeomObject::GetVertexCount() const
{
    uint32_t count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->m_NumVertices & 0xFFFF;
    return count;
}

uint32_t GeomObject::GetFaceCount() const
{
    uint32_t count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->m_NumTriangles;
    return count;
}

RenderQueueObjectPart* GeomObject::GetPart(uint32_t index)
{
    if (index >= m_Meshes.size())
        return nullptr;
    // Part 0 lives in an optional and the rest in heap cells indexed from 1, so returned pointers
    // stay valid as the list grows.
    if (!m_FirstPart)
        m_FirstPart.emplace(this, 0, m_Meshes[0], m_Meshes[0]->m_bHasAlpha);
    if (index == 0)
        return &*m_FirstPart;
    // Parts are made in order up to the index: GetPart(3) with none made creates parts 1, 2 and 3.
    while (m_OtherParts.size() < index) {
        const uint32_t i = static_cast<uint32_t>(m_OtherParts.size()) + 1;
        m_OtherParts.push_back(std::make_unique<GeomObjectPart>(this, i, m_Meshes[i], m_Meshes[i]->m_bHasAlpha));
    }
    return m_OtherParts[index - 1].get();
}

// Screen rectangle of the world bounding box as the camera sees it. Corners inside all six frustum
// planes project directly; if any corner is outside, each edge with an outside end is cut by the
// first four planes, and cut points in front of plane 4 are projected and clamped to the viewport.
void GeomObject::GetScreenExtent(const Camera& camera, float* minX, float* minY, float* maxX, float* maxY) const
{
    *minX = *minY = kFloatMax;
    *maxX = *maxY = 1.17549435e-38f;
    const D3DXMATRIX vp = camera.m_View * camera.m_Projection;
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, vp);
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = CGraphicsDevice::Instance()->GetDevice())
        device->GetViewport(&viewport);
    const D3DXVECTOR3 lo = GetWorldBoundsMin(false), hi = GetWorldBoundsMax(false);
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                                    {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}};
    static const int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                      {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};
    auto side = [](const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; };
    auto widen = [&](const D3DXVECTOR3& point, bool clamp) {
        D3DXVECTOR4 h;
        D3DXVec3Transform(&h, &point, &vp);
        // Perspective divide, then device coordinates to pixels with y flipped: x/w 0 gives half
        // the width, y/w 1 gives row 0.
        float x = (h.x / h.w + 1.0f) * 0.5f * static_cast<float>(viewport.Width);
        float y = (0.5f - h.y / h.w * 0.5f) * static_cast<float>(viewport.Height);
        if (clamp) {
            x = std::clamp(x, float(viewport.X), float(viewport.X + viewport.Width));
            y = std::clamp(y, float(viewport.Y), float(viewport.Y + viewport.Height));
        }
        *minX = std::min(*minX, x), *minY = std::min(*minY, y);
        *maxX = std::max(*maxX, x), *maxY = std::max(*maxY, y);
    };
    bool inside[8];
    bool anyOutside = false;
    for (int i = 0; i < 8; ++i) {
        inside[i] = true;
        for (const D3DXPLANE& plane : planes)
            inside[i] = inside[i] && side(plane, corners[i]) >= 0.0f;
        if (inside[i])
            widen(corners[i], false);
        anyOutside = anyOutside || !inside[i];
    }
    // All eight corners inside: the box is wholly in view and the corners alone bound it.
    if (!anyOutside)
        return;
    for (const auto& edge : kEdges) {
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        const D3DXVECTOR3& a = corners[edge[0]];
        const D3DXVECTOR3& b = corners[edge[1]];
        for (int p = 0; p < 4; ++p) {
            const D3DXVECTOR3 n(planes[p].a, planes[p].b, planes[p].c), ab = a - b;
            const float den = D3DXVec3Dot(&n, &ab);
            // Edges nearly parallel to the plane are skipped.
            if (std::fabs(den) <= 1.1920929e-7f)
                continue;
            // s is where the plane cuts the edge from a toward b: signed distances 2 at a and -2
            // at b give den 4 and s 0.5, the midpoint; s outside 0..1 misses the edge.
            const float s = (D3DXVec3Dot(&n, &a) + planes[p].d) / den;
            if (s < 0.0f || s > 1.0f)
                continue;
            const D3DXVECTOR3 point = a - ab * s;
            if (side(planes[4], point) > 0.0f)
                widen(point, true);
        }
    }
}

// Uses the device helper's current view, projection and viewport, not a camera object.
bool GeomObject::HitTest(float x, float y, float* distance) const
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    const D3DXMATRIX view = *helper->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX projection = *helper->GetTransform(D3DTS_PROJECTION);
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = helper->GetDevice())
        device->GetViewport(&viewport);
    if (viewport.Width == 0 || viewport.Height == 0)
        return false;
    D3DXMATRIX inverseViewProjection, inverseView;
    const D3DXMATRIX vp = view * projection;
    // A singular matrix gives no hit.
    if (!D3DXMatrixInverse(&inverseViewProjection, nullptr, &vp) || !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // Pixel to device coordinates: x 400 of width 800 gives 0; z 2 lies beyond the far plane's 1.
    const D3DXVECTOR3 screen(x / float(viewport.Width) * 2.0f - 1.0f, 1.0f - y / float(viewport.Height) * 2.0f, 2.0f);
    D3DXVECTOR3 far, eye;
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3TransformCoord(&far, &screen, &inverseViewProjection);
    // The eye is the view-space origin taken back to world space.
    D3DXVec3TransformCoord(&eye, &origin, &inverseView);
    for (const Mesh* mesh : m_Meshes) {
        // Meshes that take the frustum test and failed it are skipped.
        if (mesh->m_bCullTest && !mesh->m_bInFrustum)
            continue;
        D3DXVECTOR3 hit;
        if (!mesh->IntersectRay(&hit, eye, eye - far, m_WorldMatrix))
            continue;
        // The distance is measured from the eye and negated when the hit lies on the far point's
        // side.
        if (distance) {
            const D3DXVECTOR3 toHit = hit - eye, toFar = far - eye;
            *distance = D3DXVec3Length(&toHit);
            if (D3DXVec3Dot(&toHit, &toFar) >= 0.0f)
                *distance = -*distance;
        }
        // The first mesh in order that is hit answers, not the nearest.
        return true;
    }
    return false;
}

/*
 * Builds render meshes from scene pack mesh messages. The constructor copies the vertex and index
 * blobs into one shared allocation, clamps every index into the mesh and drops out-of-range bones.
 * It may then reorder the data for the vertex cache, hands it to the pooled index and vertex
 * buffer managers, and computes a box with eight corners. Each frame, UpdateFrustumVisibility and
 * UpdateOcclusion test those corners against the global frustum planes and the occluder volumes;
 * the frustum result is cached by a planes version and the world matrix. Clone shares the index
 * data but copies the vertex data and vertex buffer, CopyVertices converts between vertex layouts,
 * and IntersectRay finds the nearest triangle hit.
 */
#include "Scene/Mesh.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.pb.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/OccluderSet.h"
#include "platform/d3dx9/D3DX9Mesh.h"
#include "platform/d3dx9/DXErr.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

// Module-wide, not per mesh: it stays 0.01 until SetDebugVectorsLength changes it.
float g_DebugVectorsLength = 0.01f;

// A pack mesh's vertices and indices, made in one allocation (a pack builds tens of thousands of
// meshes); each is handed out as its own pointer sharing the block.
struct MeshData {
    // Raw vertex bytes, m_Stride bytes per vertex as the FVF lays them out.
    std::vector<uint8_t> vertices;
    // Three 16-bit indices per triangle.
    std::vector<uint16_t> indices;
};

}  // namespace

void SetDebugVectorsLength(float length)
{
    g_DebugVectorsLength = length;
}

float GetDebugVectorsLength()
{
    return g_DebugVectorsLength;
}

// The byte offset divided by the element size gives the first index in the pooled buffer; for
// example, offset 600 with 2-byte elements gives 300. A zero element size gives 0 instead of a
// division by zero.
uint32_t StartIndexOf(const CManagedIndexBuffer& buffer)
{
    return buffer.GetElementSize() ? buffer.GetOffset() / buffer.GetElementSize() : 0;
}

// The order matters: data copied and clamped, bones filtered, weights extracted, buffers created
// (which may reorder the data), material resolved, and bounds taken last from the final vertex
// data.
Mesh::Mesh(const ScenePack::Mesh& message, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimise)
    : m_FVF(static_cast<uint32_t>(message.vertexformat())), m_pOwner(owner), m_MeshIndex(meshIndex), m_pScene(scene)
{
    D3DXMatrixIdentity(&m_FrustumWorld);
    // Static, so ownerName can bind to it by reference when there is no owner.
    static const std::string kNoName;
    const std::string& ownerName = owner ? owner->GetName() : kNoName;
    if (m_FVF & D3DFVF_DIFFUSE)
        LogPrintf(g_Log, "Object %s[%u] have vertex color.\n", ownerName.c_str(), meshIndex);
    // For example, XYZ with a normal and one texture set gives 12 + 12 + 8 = 32 bytes.
    m_Stride = D3DXGetFVFVertexSize(m_FVF);
    // A negative count in the message becomes zero.
    const uint32_t numVertices = static_cast<uint32_t>(std::max(message.numvertices(), 0));
    if (numVertices > 0xFFFF)
        LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", ownerName.c_str());
    m_NumVertices = numVertices;
    // The pack reader drops meshes whose blobs do not fit their counts; a short blob still never
    // makes a read outside it: the missing bytes are zero.
    const size_t vertexBytes = size_t(m_NumVertices) * m_Stride;
    const auto* blob = reinterpret_cast<const uint8_t*>(message.vertices().data());
    // One MeshData block lives as long as either aliasing pointer below, or any buffer holding one
    // of them.
    const auto data = std::make_shared<MeshData>();
    m_VertexData = std::shared_ptr<std::vector<uint8_t>>(data, &data->vertices);
    m_IndexData = std::shared_ptr<std::vector<uint16_t>>(data, &data->indices);
    m_VertexData->assign(blob, blob + std::min(vertexBytes, message.vertices().size()));
    // Pads with zeros to the exact size; for example, 100 vertices of 32 bytes with a 3000-byte
    // blob gives 3000 copied bytes plus 200 zero bytes.
    m_VertexData->resize(vertexBytes, 0);

    // No vertices means no triangles; the index count is rounded down to whole triangles.
    m_NumTriangles = m_NumVertices ? static_cast<uint32_t>(std::max(message.numindices(), 0)) / 3 : 0;
    const size_t available = message.indices().size() / 2;
    // Also limited by the blob at 2 bytes per index; for example, numindices 30 with a 40-byte
    // blob gives 20 indices, so 6 triangles.
    m_NumTriangles = static_cast<uint32_t>(std::min<size_t>(m_NumTriangles, available / 3));
    m_IndexData->resize(size_t(m_NumTriangles) * 3);
    for (size_t i = 0; i < m_IndexData->size(); ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(message.indices().data()) + 2 * i;
        // Read byte by byte as little-endian, so neither host alignment nor byte order matters.
        const uint16_t index = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        (*m_IndexData)[i] = index < m_NumVertices ? index : 0;  // never a vertex outside the mesh
    }

    for (const ScenePack::Bone& bone : message.bone()) {
        // Out-of-range bones are logged and skipped, so every kept index fits the uint8_t in
        // BoneRef.
        if (bone.index() < 0 || bone.index() > ScenePack::kMaxBoneIndex) {
            LogPrintf(g_Log, "Error: bone %s of mesh %u of %s has index %d outside 0..254\n", bone.name().c_str(),
                      meshIndex, ownerName.c_str(), bone.index());
            continue;
        }
        m_BoneRefs.push_back(BoneRef{bone.name(), static_cast<uint8_t>(bone.index())});
    }
    // This must run before CreateBuffers: m_BoneWeights decides both whether to reorder and
    // whether VertexUsage asks for a dynamic buffer.
    ExtractBoneWeights();

    // Skinned meshes keep their vertex order: their bone data follows it. A mesh whose vertices all
    // fit in the vertex cache gains nothing from reordering and keeps the pack's order.
    CreateBuffers(optimise && m_BoneWeights.empty() && m_BoneRefs.empty() && m_NumVertices > kD3DXVertexCacheSize);
    ResolveMaterial(message.materialname());
    ComputeBounds();
}

// Shares the buffers, vertex and index data and material with the source; RefCounter starts fresh
// rather than copying the source's count.
Mesh::Mesh(const Mesh& source)
    : RefCounter(), m_pMaterial(source.m_pMaterial), m_VertexBuffer(source.m_VertexBuffer),
      m_IndexBuffer(source.m_IndexBuffer), m_NumVertices(source.m_NumVertices), m_NumTriangles(source.m_NumTriangles),
      m_FVF(source.m_FVF), m_Stride(source.m_Stride), m_CullMode(source.m_CullMode), m_bCullTest(source.m_bCullTest),
      m_bInFrustum(source.m_bInFrustum), m_bOccluded(source.m_bOccluded), m_bApplyFVF(source.m_bApplyFVF),
      m_bHardwareSkinning(source.m_bHardwareSkinning), m_bHasAlpha(source.m_bHasAlpha),
      m_pOccluderSet(source.m_pOccluderSet), m_pOwner(source.m_pOwner),
      m_FrustumPlanesVersion(source.m_FrustumPlanesVersion), m_FrustumWorld(source.m_FrustumWorld),
      m_VertexData(source.m_VertexData), m_IndexData(source.m_IndexData), m_BoneWeights(source.m_BoneWeights),
      m_BoundsMin(source.m_BoundsMin), m_BoundsMax(source.m_BoundsMax), m_Corners(source.m_Corners),
      m_BoneRefs(source.m_BoneRefs), m_MeshIndex(source.m_MeshIndex), m_TangentStream(source.m_TangentStream),
      m_Remap(source.m_Remap), m_Triangles(source.m_Triangles), m_bUsageOverride(source.m_bUsageOverride),
      m_Usage(source.m_Usage), m_pScene(source.m_pScene), m_BoneInfoBuffer(source.m_BoneInfoBuffer),
      m_BoneOffsets(source.m_BoneOffsets), m_BoneObjects(source.m_BoneObjects), m_PaletteRows(source.m_PaletteRows),
      m_pBoneMaterial(source.m_pBoneMaterial), m_BoneMatricesVar(source.m_BoneMatricesVar),
      m_bBonesResolved(source.m_bBonesResolved), m_bMissingBonesLogged(source.m_bMissingBonesLogged),
      m_SecondTangentStream(source.m_SecondTangentStream), m_OwnMaterial(source.m_OwnMaterial)
{
}

Mesh::~Mesh() = default;

// For example, owner "Door" with index 3 gives "Door_mesh03", and index 12 gives "Door_mesh12".
std::string Mesh::BufferName() const
{
    // "<owner>_mesh%02u", without a format pass: every pack mesh names its buffers.
    const std::string digits = std::to_string(m_MeshIndex);
    std::string name;
    const std::string& owner = m_pOwner ? m_pOwner->GetName() : name;
    name.reserve(owner.size() + 7 + digits.size());
    name.append(owner).append(digits.size() < 2 ? "_mesh0" : "_mesh").append(digits);
    return name;
}

uint32_t Mesh::VertexUsage() const
{
    // An override set by SetVertexBufferUsage wins; otherwise meshes with bone weights get a
    // dynamic buffer. Write-only is always added.
    const uint32_t usage = m_bUsageOverride ? m_Usage : (m_BoneWeights.empty() ? 0u : uint32_t(D3DUSAGE_DYNAMIC));
    return usage | D3DUSAGE_WRITEONLY;
}

std::shared_ptr<CManagedVertexBuffer> Mesh::MakeVertexBuffer(uint32_t bytes, const std::string& name) const
{
    return CVertexBufferManager::Instance()->CreateBuffer(bytes, m_FVF, VertexUsage(), D3DPOOL_DEFAULT, false, name);
}

void Mesh::CreateBuffers(bool optimise)
{
    std::vector<uint16_t>& indices = *m_IndexData;
    std::vector<uint8_t>& vertices = *m_VertexData;
    // Skipped when there are no triangles, since there is nothing to order.
    if (optimise && m_NumTriangles > 0)
        OrderForVertexCache(indices, vertices);
    // The pooled copies start on the mesh's own data (nothing changes it in place: see Mesh.h), and
    // both go under one name.
    const auto name = std::make_shared<const std::string>(BufferName());
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(indices.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, false, name,
        SharedBufferBytes{m_IndexData, reinterpret_cast<const uint8_t*>(indices.data())});
    const uint32_t vertexBytes = m_NumVertices * m_Stride;
    // When the vertex data is shorter than count times stride, the buffer starts without shared
    // bytes and whatever data exists is copied in through Lock.
    const bool whole = vertices.size() >= vertexBytes;
    m_VertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        vertexBytes, m_FVF, VertexUsage(), D3DPOOL_DEFAULT, false, name,
        whole ? SharedBufferBytes{m_VertexData, vertices.data()} : SharedBufferBytes{});
    if (!whole && !vertices.empty())
        std::memcpy(m_VertexBuffer->Lock(true), vertices.data(), vertices.size());
}

void Mesh::OrderForVertexCache(std::vector<uint16_t>& indices, std::vector<uint8_t>& vertices) const
{
    static const std::string kNoName;
    const std::string& ownerName = m_pOwner ? m_pOwner->GetName() : kNoName;
    // Scratch tables kept between meshes: a pack builds tens of thousands of them.
    thread_local std::vector<DWORD> faceRemap;
    thread_local std::vector<uint16_t> orderedIndices;
    faceRemap.assign(m_NumTriangles, 0);
    // faceRemap[i] is the old triangle that goes into slot i.
    HRESULT hr = D3DXOptimizeFaces(indices.data(), m_NumTriangles, m_NumVertices, FALSE, faceRemap.data());
    if (FAILED(hr)) {
        LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", ownerName.c_str(),
                  DXGetErrorString(hr));
        return;
    }
    orderedIndices.resize(indices.size());
    for (uint32_t i = 0; i < m_NumTriangles; ++i)
        std::memcpy(orderedIndices.data() + 3 * i, indices.data() + 3 * faceRemap[i], 6);
    std::memcpy(indices.data(), orderedIndices.data(), indices.size() * 2);
    if (m_NumVertices == 0)
        return;

    thread_local std::vector<DWORD> vertexRemap;
    thread_local std::vector<uint8_t> orderedVertices;
    vertexRemap.assign(m_NumVertices, 0);
    // As the code uses it, vertexRemap[old] is the new position of vertex old; it serves both as
    // the copy destination and for rewriting indices.
    hr = D3DXOptimizeVertices(indices.data(), m_NumTriangles, m_NumVertices, FALSE, vertexRemap.data());
    if (FAILED(hr)) {
        LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", ownerName.c_str(),
                  DXGetErrorString(hr));
        return;
    }
    // Zeroed, so any slot that no old vertex maps to stays zero.
    orderedVertices.assign(vertices.size(), 0);
    for (uint32_t i = 0; i < m_NumVertices; ++i)
        std::memcpy(orderedVertices.data() + size_t(vertexRemap[i]) * m_Stride, vertices.data() + size_t(i) * m_Stride,
                    m_Stride);
    for (uint16_t& index : indices)
        index = static_cast<uint16_t>(vertexRemap[index]);
    // Written back in place, so the shared MeshData holds the new order before the buffers are
    // made from it.
    std::memcpy(vertices.data(), orderedVertices.data(), vertices.size());
}

const D3DXVECTOR3& Mesh::GetPosition(uint32_t vertex) const
{
    // The position is the first 12 bytes of each vertex; vertex is not checked against
    // m_NumVertices.
    return *reinterpret_cast<const D3DXVECTOR3*>(m_VertexData->data() + size_t(vertex) * m_Stride);
}

void Mesh::ComputeBounds()
{
    // As D3DXVec3Minimize/Maximize, inline: this runs over every vertex of every pack mesh.
    if (m_Stride >= sizeof(D3DXVECTOR3)) {
        D3DXVECTOR3 low = m_BoundsMin, high = m_BoundsMax;
        const uint8_t* vertex = m_VertexData->data();
        for (uint32_t i = 0; i < m_NumVertices; ++i, vertex += m_Stride) {
            D3DXVECTOR3 p;
            std::memcpy(&p, vertex, sizeof p);
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        m_BoundsMin = low;
        m_BoundsMax = high;
    }
    const D3DXVECTOR3& a = m_BoundsMin;
    const D3DXVECTOR3& b = m_BoundsMax;
    // Min corner, max corner, then the six mixed corners; both tests use all eight.
    m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

Mesh* Mesh::Clone() const
{
    Mesh* clone = new Mesh(*this);
    clone->m_VertexData = std::make_shared<std::vector<uint8_t>>(*m_VertexData);
    clone->m_VertexBuffer = MakeVertexBuffer(m_NumVertices * m_Stride, BufferName() + "_clone");
    std::memcpy(clone->m_VertexBuffer->Lock(true), m_VertexBuffer->Lock(false),
                std::min(clone->m_VertexBuffer->GetSize(), m_VertexBuffer->GetSize()));
    return clone;
}

namespace {

// The frustum planes as last seen by a mesh test, and their version: it changes whenever the planes
// differ byte for byte from the ones seen before, so a mesh compares one number instead of six planes.
struct SeenFrustumPlanes {
    D3DXPLANE planes[6] = {};
    uint64_t version = 0;
};

// The version goes up only when the global planes differ byte for byte from the last call, so
// equal planes keep the same number.
uint64_t CurrentFrustumPlanesVersion()
{
    static SeenFrustumPlanes seen;
    if (std::memcmp(seen.planes, g_FrustumPlanes, sizeof seen.planes) != 0) {
        std::memcpy(seen.planes, g_FrustumPlanes, sizeof seen.planes);
        ++seen.version;
    }
    return seen.version;
}

}  // namespace

void Mesh::UpdateFrustumVisibility()
{
    // Before any camera was applied there are no planes: nothing can be outside them.
    static const D3DXPLANE kNoPlanes[6] = {};
    if (std::memcmp(g_FrustumPlanes, kNoPlanes, sizeof kNoPlanes) == 0) {
        m_bInFrustum = true;
        return;
    }
    const uint64_t planesVersion = CurrentFrustumPlanesVersion();
    const D3DXMATRIX& world = *CGraphicsDevice::Instance()->GetTransform(D3DTS_WORLD);
    // Cache hit: the planes and the device world matrix are unchanged since the last test, so
    // m_bInFrustum keeps its earlier result.
    if (m_FrustumPlanesVersion == planesVersion && std::memcmp(&m_FrustumWorld, &world, sizeof world) == 0)
        return;
    m_FrustumPlanesVersion = planesVersion;
    m_FrustumWorld = world;
    // The corners go through the owner's world matrix when there is an owner, even though the
    // cache key is the device's world matrix.
    const D3DXMATRIX& ownerWorld = m_pOwner ? m_pOwner->m_WorldMatrix : world;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[size_t(i)], &ownerWorld);
    for (const D3DXPLANE& plane : g_FrustumPlanes) {
        bool anyInside = false;
        for (const D3DXVECTOR3& c : corners)
            anyInside = anyInside || plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0.0f;
        if (!anyInside) {
            m_bInFrustum = false;
            return;
        }
    }
    m_bInFrustum = true;
}

void Mesh::UpdateOcclusion(IDirect3DDevice9* device)
{
    m_bOccluded = false;
    // With no occluder set, no volumes, or an owner whose occlusion test is off, the mesh counts
    // as not occluded.
    if (!m_pOccluderSet || m_pOccluderSet->GetVolumes().empty() || (m_pOwner && !m_pOwner->m_bOcclusionTest))
        return;
    D3DXMATRIX world;
    // Falls back to the graphics device's cached world transform when there is no device or the
    // query fails.
    if (!device || FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        world = *CGraphicsDevice::Instance()->GetTransform(D3DTS_WORLD);
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[size_t(i)], &world);
    for (const COccluderSet::Volume& volume : m_pOccluderSet->GetVolumes()) {
        // Occluded only when all eight corners lie in a single volume; corners spread over two
        // volumes do not count.
        const bool inside = std::all_of(std::begin(corners), std::end(corners), [&](const D3DXVECTOR3& c) {
            return m_pOccluderSet->IsInsideVolume(volume, c);
        });
        if (inside) {
            m_bOccluded = true;
            return;
        }
    }
}

void Mesh::SetVertexBufferUsage(uint32_t usage)
{
    // Null buffers and buffers already at that usage are left alone; otherwise the bytes go into a
    // fresh buffer of the same size, format and pool.
    auto remake = [&](std::shared_ptr<CManagedVertexBuffer>& buffer) {
        if (!buffer || buffer->GetUsage() == usage)
            return;
        auto fresh = CVertexBufferManager::Instance()->CreateBuffer(buffer->GetSize(), buffer->GetFormat(), usage,
                                                                    buffer->GetPool(), buffer->IsDedicated(),
                                                                    BufferName());
        std::memcpy(fresh->Lock(true), buffer->Lock(false), buffer->GetSize());
        buffer = fresh;
    };
    remake(m_VertexBuffer);
    remake(m_TangentStream);
    // Stored, so VertexUsage (and so Clone's MakeVertexBuffer) uses this usage from now on.
    m_bUsageOverride = true;
    m_Usage = usage;
}

namespace {

// Offsets of the elements the vertex copy converts; -1 when absent.
struct CopyLayout {
    int stride = 0;
    int normal = -1;
    int diffuse = -1;
    int texSets = 0;
    int texStart = 0;
};

// Assumes a 12-byte XYZ position first; for example, XYZ with a normal, diffuse colour and two
// texture sets gives normal 12, diffuse 24, texStart 28 and texSets 2.
CopyLayout DescribeForCopy(uint32_t fvf)
{
    CopyLayout layout;
    layout.stride = static_cast<int>(D3DXGetFVFVertexSize(fvf));
    int offset = 12;
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
        offset += 4;
    // Bits 8 to 11 of an FVF hold the texture-set count.
    layout.texSets = static_cast<int>((fvf >> 8) & 0xF);
    layout.texStart = offset;
    return layout;
}

}  // namespace

void Mesh::CopyVertices(void* destination, uint32_t size, uint32_t fvf) const
{
    auto* out = static_cast<uint8_t*>(destination);
    const std::vector<uint8_t>& vertices = *m_VertexData;
    // Same layout (or 0): a raw copy, capped at the smaller of size and the stored bytes.
    if (fvf == 0 || fvf == m_FVF) {
        std::memcpy(out, vertices.data(), std::min<size_t>(size, vertices.size()));
        return;
    }
    // Zeroed first, so elements the destination has but the source lacks stay zero.
    std::memset(out, 0, size);
    const CopyLayout from = DescribeForCopy(m_FVF), to = DescribeForCopy(fvf);
    if (to.stride <= 0)
        return;
    // Only whole vertices that fit: the caller's size is the limit, whatever the vertex count.
    const uint32_t count = std::min<uint32_t>(m_NumVertices, size / static_cast<uint32_t>(to.stride));
    auto copy = [&](uint32_t i, int fromOffset, int toOffset, size_t bytes) {
        std::memcpy(out + size_t(i) * to.stride + toOffset, vertices.data() + size_t(i) * from.stride + fromOffset,
                    bytes);
    };
    const int sets = std::min(from.texSets, to.texSets);
    for (uint32_t i = 0; i < count; ++i) {
        copy(i, 0, 0, 12);
        if (from.normal >= 0 && to.normal >= 0)
            copy(i, from.normal, to.normal, 12);
        // Diffuse is copied only when both layouts also have at least one texture set.
        if (from.diffuse >= 0 && to.diffuse >= 0 && sets >= 1)
            copy(i, from.diffuse, to.diffuse, 4);
        // At most three sets of 8 bytes (two floats) each are copied.
        for (int s = 0; s < std::min(sets, 3); ++s)
            copy(i, from.texStart + 8 * s, to.texStart + 8 * s, 8);
    }
}

// u and v are the hit's weights on edges e1 and e2, and s is its distance along direction in units
// of direction's length.
bool IntersectRayTriangle(D3DXVECTOR3* point, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    constexpr float kEpsilon = 1.1920929e-7f;
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    D3DXVECTOR3 p, q;
    D3DXVec3Cross(&p, &direction, &e2);
    const float det = D3DXVec3Dot(&e1, &p);
    // A near-zero determinant means the ray is parallel to the triangle's plane.
    if (det > -kEpsilon && det < kEpsilon)
        return false;
    const D3DXVECTOR3 t = origin - a;
    const float u = D3DXVec3Dot(&t, &p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    D3DXVec3Cross(&q, &t, &e1);
    const float v = D3DXVec3Dot(&direction, &q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float s = D3DXVec3Dot(&e2, &q) / det;
    *point = origin + direction * s;
    return true;
}

bool Mesh::IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world) const
{
    bool found = false;
    float best = 0.0f;
    const std::vector<uint16_t>& indices = *m_IndexData;
    // Each triangle's corners go through world; the hit nearest to origin by squared distance
    // wins, and point stays untouched when nothing is hit.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        D3DXVECTOR3 corners[3], hit;
        for (int k = 0; k < 3; ++k)
            D3DXVec3TransformCoord(&corners[k], &GetPosition(indices[i + size_t(k)]), &world);
        if (!IntersectRayTriangle(&hit, corners[0], corners[1], corners[2], origin, direction))
            continue;
        const D3DXVECTOR3 d = hit - origin;
        const float distance = D3DXVec3LengthSq(&d);
        if (!found || distance < best) {
            found = true;
            best = distance;
            *point = hit;
        }
    }
    return found;
}

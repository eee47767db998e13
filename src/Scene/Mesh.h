#pragma once
// One drawable piece of a geometry object: the vertices and triangle indices of one pack mesh, their
// copies in the pooled buffers, the material that draws them, a bounding box with its eight corners
// for the frustum and occluder tests, and the per-pass draw loop. Static single-frame meshes are
// reordered once for the vertex cache when they have more vertices than it holds.
//
// Materials with bump maps draw with a second stream of tangent frames (MeshTangents.cpp); skinned
// meshes keep their blend weights beside the vertices and, for skinning in the shader, a third
// stream of weights and bone indices (MeshBones.cpp).

#include "Engine/RefCounter.h"
#include "Utils/BufferManager.h"
#include "Utils/FixedSizePool.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack {
class Mesh;
}

class COccluderSet;
struct TangentKitVertex;
class EffectVariable;
class GeomObject;
class Material;
class Object;
class Scene;

struct BoneWeights {
    float weights[3] = {};
    uint8_t indices[4] = {};
};

struct BoneRef {
    std::string name;
    uint8_t index = 0;
};

// Allocated from a pool: a pack makes tens of thousands.
class alignas(64) Mesh : public RefCounter, public PooledAllocation<Mesh> {
public:
    Mesh(const ScenePack::Mesh& message, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimise);
    // Shallow: shares the vertex and index data and every buffer; the caller sets owner and index.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    // A shallow copy with its own vertex data and vertex buffer (named "..._clone").
    Mesh* Clone() const;

    // Every pass of the material; the owner has set the world transform.
    void Render(IDirect3DDevice9* device);
    // One pass in three steps (device, both buffers and the material present): OpenPass pushes a
    // state level and sets the streams, the vertex format and the material's pass; DrawInOpenPass
    // draws, and may be called again for a mesh of the same material, format and cull mode once
    // the material has its values for that mesh's object; the caller then pops the level.
    void OpenPass(IDirect3DDevice9* device, int pass);
    void DrawInOpenPass(IDirect3DDevice9* device);
    // Cached while the frustum planes and the device world transform stay byte for byte the same.
    void UpdateFrustumVisibility();
    void UpdateOcclusion(IDirect3DDevice9* device);
    void DrawDebug();
    void SetVertexBufferUsage(uint32_t usage);
    // Copies into a caller buffer of size bytes, converting to fvf (0: the mesh's own); never writes
    // past size.
    void CopyVertices(void* destination, uint32_t size, uint32_t fvf) const;
    // The hit nearest to origin of the ray with the mesh transformed by world.
    bool IntersectRay(D3DXVECTOR3* point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world) const;
    Material* GetMaterial() const { return m_pMaterial; }
    // Gives the mesh a material and recomputes its alpha flag.
    void SetMaterial(Material* material);
    const D3DXVECTOR3& GetPosition(uint32_t vertex) const;

    // Tangent frames: from the mesh's file pair when tangent files are on and the pair fits the
    // mesh, else computed; the buffers then hold the split layout for good.
    void PrepareTangentFrames();
    // Reads and checks "<owner><index>.mend"/".tbn" (".mends"/".tbns" for the variant) through the
    // main storage; takes nothing from a pair that does not fit (logged) or is incomplete.
    bool LoadTangentFrames(bool variant = false);
    void ComputeTangentFrames(bool loaded);
    // data becomes remap.size() vertices, vertex i a copy of the former vertex remap[i].
    void RemapVertices(std::vector<uint8_t>& data, const std::vector<uint32_t>& remap) const;
    void RebuildVertexBuffer(uint32_t count, const std::vector<uint32_t>& remap);
    void RebuildIndexBuffer(const std::vector<uint32_t>& triangles);
    void WriteTangentStream(const std::vector<TangentKitVertex>& kit);
    // Writes the pair into directory ("Tangents" below the current directory by default), the
    // variant from the second frame buffer. Nothing is written without a remap and triangles.
    void SaveTangentFrames(bool variant, const std::string& directory = "Tangents") const;

    // Bones. Weights leave the vertices at construction (skinned format 4380 becomes 274).
    void ExtractBoneWeights();
    void CreateBoneInfoBuffer();
    void SetEnableHardwareSkinning(bool on);
    // Fills "BoneMatrices" of the material's technique and binds the bone stream at stream; returns
    // the next free stream.
    uint32_t SetBoneMatrices(IDirect3DDevice9* device, uint32_t stream);
    // Bone objects by index and their offsets from the owner's rest pose. Tables are sized by the
    // highest index + 1; a slot without an object stays at the rest place (identity).
    void ResolveBones();
    void AppendBoneNameSuffix(const std::string& suffix);

    // What every draw reads comes first, together, so that a draw touches few cache lines: the
    // queue walks the meshes in distance order, not memory order.
    Material* m_pMaterial = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_VertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_IndexBuffer;
    uint32_t m_NumVertices = 0;
    uint32_t m_NumTriangles = 0;
    uint32_t m_FVF = 0;
    uint32_t m_Stride = 0;
    uint32_t m_CullMode = 0;
    bool m_bCullTest = true;
    bool m_bInFrustum = true;
    bool m_bOccluded = false;
    bool m_bApplyFVF = true;
    bool m_bHardwareSkinning = false;
    // Set at build when the owner's whole name matches one of the scene's mesh-variant patterns:
    // marks the meshes whose tangent frames are the variant files (".mends"/".tbns"), the choice
    // callers pass to LoadTangentFrames and SaveTangentFrames.
    bool m_bVariant = false;
    bool m_bHasAlpha = false;
    COccluderSet* m_pOccluderSet = nullptr;
    GeomObject* m_pOwner = nullptr;
    // The frustum test's cache key: the version of the frustum planes (see UpdateFrustumVisibility)
    // and the world transform it last saw; 0 before the first test.
    uint64_t m_FrustumPlanesVersion = 0;
    D3DXMATRIX m_FrustumWorld{};

    // Never changed in place once the mesh is built: the pooled buffers may still read them. A mesh
    // that changes its vertices or indices replaces them.
    std::shared_ptr<std::vector<uint8_t>> m_VertexData;
    std::shared_ptr<std::vector<uint16_t>> m_IndexData;
    std::vector<BoneWeights> m_BoneWeights;
    D3DXVECTOR3 m_BoundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    D3DXVECTOR3 m_BoundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    std::array<D3DXVECTOR3, 8> m_Corners{};
    std::vector<BoneRef> m_BoneRefs;
    uint32_t m_MeshIndex = 0;
    std::shared_ptr<CManagedVertexBuffer> m_TangentStream;
    std::vector<uint32_t> m_Remap;
    std::vector<uint32_t> m_Triangles;
    bool m_bUsageOverride = false;
    uint32_t m_Usage = 0;
    Scene* m_pScene = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_BoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_PaletteRows;
    Material* m_pBoneMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_BoneMatricesVar;
    bool m_bBonesResolved = false;
    bool m_bMissingBonesLogged = false;
    // The frames of the file variant (".mends"/".tbns").
    std::shared_ptr<CManagedVertexBuffer> m_SecondTangentStream;
    // A default material made for a name the scene does not have; freed with the last mesh using it.
    std::shared_ptr<Material> m_OwnMaterial;  // shared with shallow copies

private:
    void CreateBuffers(bool optimise);
    // Reorders triangles and vertices for the vertex cache, in place.
    void OrderForVertexCache(std::vector<uint16_t>& indices, std::vector<uint8_t>& vertices) const;
    std::shared_ptr<CManagedVertexBuffer> MakeVertexBuffer(uint32_t bytes, const std::string& name) const;
    uint32_t VertexUsage() const;
    std::string BufferName() const;
    void ComputeBounds();
    void ResolveMaterial(const std::string& name);
};

// Tangent files are looked up only while this is on (the scene set-up turns it on).
extern bool g_bUseTangentFiles;
// The directory whose tangent files come before the built-in ones ("Tangents" beside the program
// unless set); it joins the main storage at the first file look-up.
void SetTangentDirectory(const std::string& path);

// The object's rest pose in world space: its first key times each ancestor's first key.
D3DXMATRIX ComputeRestMatrix(const Object* object);

// Moller-Trumbore with epsilon 2^-23; hits behind the origin count.
bool IntersectRayTriangle(D3DXVECTOR3* point, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

// Length of the debug normal, tangent and binormal lines of every mesh (0.01 at start).
void SetDebugVectorsLength(float length);
float GetDebugVectorsLength();

// What mesh drawing drew since the scene last reset the counts (once per frame): meshes and
// triangles, each pass counted.
struct MeshDrawStatistics {
    uint32_t meshes = 0;
    uint32_t primitives = 0;
};
extern MeshDrawStatistics g_MeshDrawStatistics;

// The index buffer's first index in its pooled buffer.
uint32_t StartIndexOf(const CManagedIndexBuffer& buffer);

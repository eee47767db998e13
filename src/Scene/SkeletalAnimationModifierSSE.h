#pragma once
// CPU skinning of one geometry object: at set-up every skinned mesh gets records of its rest
// vertices in world space; each frame in which time passed, the bone palette is rebuilt from the
// bone objects and every vertex is blended into the mesh's vertex buffer (and tangents into its
// tangent stream). The object's own world matrix is then the identity.

#include "Scene/Object.h"
#include "Scene/SkinBlend.h"
#include "Utils/Timer.h"

#include <array>
#include <string>
#include <vector>

class GeomObject;
class Mesh;
class Scene;

class SkeletalAnimationModifierSSE : public ObjectModifier {
public:
    explicit SkeletalAnimationModifierSSE(Scene* scene);

    void Apply(Object* object) override;
    std::string GetName() const override { return "SkeletalAnimationModifierSSE"; }
    // Skins once per step of its timer; a second Apply only sets the world to identity again.
    bool IsRepeatable() const override { return true; }
    void SetUp(GeomObject* geom);
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // The scalar blend in place of the SSE one (tests, benchmarks).
    void SetUseScalar(bool scalar) { m_bScalar = scalar; }
    int32_t GetBoneCount() const { return m_BoneCount; }
    Object* GetBoneObject(uint32_t index) const { return index < m_Bones.size() ? m_Bones[index].object : nullptr; }

private:
    struct BoneRecord {
        D3DXMATRIX offset;
        Object* object = nullptr;
    };
    struct MeshSkinRecord {
        Mesh* mesh = nullptr;
        AlignedBytes vertices;
        std::vector<SkinTangent> tangents;  // empty without a tangent stream
        uint32_t stride = 64;
        uint32_t count = 0;
    };

    void SetUpMesh(GeomObject* geom, uint32_t index);
    void SetUpBones(GeomObject* geom);
    bool NeedsSetUp(GeomObject* geom) const;

    std::vector<MeshSkinRecord> m_MeshRecords;
    std::array<BoneRecord, 255> m_Bones{};
    AlignedBytes m_PaletteStorage;
    D3DXMATRIX* m_Palette = nullptr;  // kSkinPaletteSize entries in m_PaletteStorage
    int32_t m_BoneCount = 0;
    bool m_bSetUp = false;
    Scene* m_pScene = nullptr;
    bool m_bEnabled = true;
    bool m_bScalar = false;
    CLocalTimer m_Timer;
};

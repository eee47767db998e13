#pragma once
// The container of one scene: every named object, the materials by name, the lights and their
// light system, the active camera, the render queue, the occluders, the spatial index and the
// textures its materials loaded. It turns scene packs into objects, registers tuning for its
// lights and materials, answers look-ups by name and renders a frame (Render).
//
// The scene owns what it registers and frees it: objects, materials (also those a later material of
// the same name displaced, and the default materials of meshes), textures and cached packs.

#include "Graphics/EffectManager.h"
#include "Scene/RenderQueue.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ScenePack {
class Scene;
}

class Camera;
class COccluderSet;
class COctreeManager;
class GeomObject;
class Light;
class LightSystem;
class Material;
class Object;
class SceneTextureTable;

class Scene : public EffectUpdateObserver {
public:
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(uint32_t done, int32_t total) = 0;
    };

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Reads and parses a pack into the cache; its item count, 0 when it cannot be opened.
    int32_t ParseScenePack(const std::string& fileName);
    // Builds a pack into the scene. Objects whose names the scene already has are logged and
    // deleted; their children go to the registered object of that name.
    void LoadScenePack(const std::string& fileName, CLoadingProgressHandler* handler);
    // Registers an object made elsewhere; false (logged) when the name is taken: the caller still
    // owns the object then.
    bool AddObject(Object* object);
    // Takes the object out of every list of the scene (registry, render queue, light system,
    // occluders, spatial index, active camera). The caller owns it afterwards.
    void RemoveObject(Object* object);
    Object* GetObject(const std::string& name, int32_t type) const;
    GeomObject* GetGeomObject(const std::string& name) const;
    // Calls f for every geometry object whose whole name matches the pattern (ECMAScript,
    // case-sensitive, the bounds of Scene/ObjectPattern.h), in name order. False (logged "ERROR:
    // invalid object name pattern ...") when the pattern is refused or does not compile.
    bool MatchGeomObjects(const std::string& pattern, const std::function<void(GeomObject*)>& f) const;
    Material* GetMaterial(const std::string& name) const;
    // Stores a material under its name; a material it displaces is kept alive until the scene goes
    // (meshes built before may still draw with it).
    void AddMaterial(Material* material);
    void RegisterMaterialTuning(const std::string& prefix, TuningControl* tuning);
    void RegisterLightTuning(const std::string& prefix, TuningControl* tuning);
    void OnEffectUpdated(const Effect* updated) override;

    // The frame: publish the cameras, update the tree, apply the camera, the spatial index, the
    // occluders and the lights, then sort and draw the render queue. After WalkFrame in the same
    // frame, only the subtrees that walk noted for a second pass are updated here.
    void Render();
    // The same without sorting or drawing.
    void Update();
    // The frame's first walk of the tree (Object::UpdateFrame), for an owner that moves and draws
    // things between it and Render.
    void WalkFrame();

    // Spatial index and occluders.
    void UpdateStaticObjects(int32_t kind, int32_t depth);
    void RemoveStaticObject(Object* object);
    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void DrawOctreeStatistics();
    void SetOcclusionEnabled(bool enabled);
    void UpdateOcclusion();
    uint32_t GetOccludedCount() const;
    void DumpStaticObjects();
    void DisableOccluders() { m_bOccludersEnabled = false; }
    void EnableOccluders() { m_bOccludersEnabled = true; }
    // Meshes built after this whose owner's whole name matches the pattern get the variant flag
    // (Mesh::m_bVariant); a malformed pattern is logged and left out.
    void AddMeshVariantPattern(const std::string& pattern);
    bool MatchesMeshVariantPattern(const std::string& objectName) const;
    uint32_t GetMaterialCount() const { return static_cast<uint32_t>(m_Materials.size()); }
    Material* GetMaterialByIndex(uint32_t index) const;
    // Links "Octree.Enable" to the switch and "Octree.RenderDebug" to the statistics view.
    void LinkOctreeTuning(TuningControl* tuning);
    // Tuning links that write into an object of the scene: removed when it leaves the scene.
    void KeepTuningLink(const void* owner, TuningControl::CLinkHandle link);
    void ForgetTuningLinks(const void* owner);

    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    SceneTextureTable& GetTextures() { return *m_Textures; }
    LightSystem* GetLightSystem() const { return m_pLightSystem; }
    COccluderSet* GetOccluders() const { return m_pOccluders.get(); }
    COctreeManager* GetOctree() const { return m_pOctree.get(); }

    std::string m_Name;
    std::map<std::string, Object*> m_Objects;
    GeomObject* m_pRoot = nullptr;
    std::map<std::string, Material*> m_Materials;
    std::vector<Light*> m_Lights;
    Camera* m_pActiveCamera = nullptr;
    std::unique_ptr<SceneTextureTable> m_Textures;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bOwnsLightSystem = true;
    LightSystem* m_pLightSystem = nullptr;
    uint32_t m_AmbientColor = 0;
    std::unique_ptr<COccluderSet> m_pOccluders;
    std::unique_ptr<COctreeManager> m_pOctree;
    RenderQueue m_RenderQueue;
    // Parsed packs live on an arena of their own, which the pointer keeps and frees.
    std::unordered_map<std::string, std::shared_ptr<ScenePack::Scene>> m_PackCache;
    int32_t m_LoadItemCount = 0;
    TuningControl* m_pTuningControl = nullptr;
    bool m_bOccludersEnabled = true;
    bool m_bRenderOctreeDebug = false;
    std::vector<std::regex> m_MeshVariantPatterns;

    // Removes the object and all its descendants from the scene and deletes them (children first);
    // the caller has unlinked the object from its parent.
    void DeleteObjectTree(Object* object);

private:
    void PublishCameras();
    // The tree's part of Update: a whole walk, or the second pass that WalkFrame left.
    void UpdateTree();

    // The second-pass roots of this frame's WalkFrame, in walk order; valid while m_bFrameWalked.
    std::vector<Object*> m_SecondPass;
    bool m_bFrameWalked = false;

    // Materials displaced by a later one of the same name, freed with the scene.
    std::vector<std::unique_ptr<Material>> m_DisplacedMaterials;
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
    std::map<const void*, std::vector<TuningControl::CScopedLink>> m_OwnedTuningLinks;
};

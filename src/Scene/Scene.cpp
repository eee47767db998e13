/*
 * Owns a scene's objects, materials, render queue, lights, occluders and spatial index, and ties
 * loading, frame updates and drawing together. Objects are kept by name in a sorted map.
 * Registering an object links it under the root when it has no parent, queues a geometry object's
 * parts, hands its meshes the occluder set and adds lights. RemoveObject undoes these
 * registrations without deleting anything, while DeleteObjectTree deletes a whole subtree with its
 * children first. Render runs Update (cameras, tree, frustum, occlusion, lights) and then sorts
 * and draws the queue.
 */
#include "Scene/Scene.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"
#include "Scene/Pack/PackReader.h"
#include "Scene/SceneLights.h"
#include "Scene/Scene.pb.h"
#include "Utils/OccluderSet.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/FrameProfile.h"
#include "platform/system/Regex.h"

#include <algorithm>

Scene::Scene(IDirect3DDevice9* device)
    : m_pRoot(new GeomObject("SceneRoot")), m_Textures(std::make_unique<SceneTextureTable>()), m_pDevice(device),
      m_pLightSystem(CreateSceneLightSystem()), m_pOccluders(std::make_unique<COccluderSet>()),
      m_pOctree(std::make_unique<COctreeManager>(this))
{
}

Scene::~Scene()
{
    // Objects first: their meshes point at the materials, and lights at the light system. The
    // tuning links that write into objects go before them.
    m_OwnedTuningLinks.clear();
    m_TuningLinks.clear();
    m_RenderQueue.clear();
    // The spatial index goes first and unhooks the objects from it: one by one, each would search
    // the whole tree for itself (quadratic in the object count).
    m_pOctree.reset();
    for (auto& [name, object] : m_Objects)
        delete object;
    m_Objects.clear();
    delete m_pRoot;
    m_pRoot = nullptr;
    for (auto& [name, material] : m_Materials)
        delete material;
    m_Materials.clear();
    m_DisplacedMaterials.clear();
    // The light system is deleted only when the scene owns it; otherwise the scene just stops
    // pointing at it.
    if (m_bOwnsLightSystem)
        DeleteSceneLightSystem(m_pLightSystem);
    m_pLightSystem = nullptr;
}

int32_t Scene::ParseScenePack(const std::string& fileName)
{
    // The count is reset first, so a file that cannot be opened reports zero items.
    m_LoadItemCount = 0;
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return 0;
    // A pack of many objects is many small messages: on an arena they cost one allocation per
    // block, and freeing them all is one step.
    auto arena = std::make_shared<google::protobuf::Arena>();
    // The aliasing shared_ptr points at the message but owns the arena, so the arena and
    // everything in it lives until the last copy of the pointer goes.
    std::shared_ptr<ScenePack::Scene> pack(arena, google::protobuf::Arena::CreateMessage<ScenePack::Scene>(arena.get()));
    // Logs a parse failure and drops what no reader could use; the rest is built.
    ScenePack::ReadPack(file, fileName, pack.get());
    storage->CloseFile(file);
    // The items are counted after ReadPack has dropped what it could not use. For example, 2
    // textures, 3 materials and 10 objects give 15.
    m_LoadItemCount = pack->textureimage_size() + pack->material_size() + pack->geomobject_size() +
                      pack->camera_size() + pack->light_size();
    // Parsing the same file name again replaces the cached pack.
    m_PackCache[fileName] = std::move(pack);
    return m_LoadItemCount;
}

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    // A pack registers its objects in name order: a name after the last one goes to the end
    // without a walk. Otherwise one walk finds both whether the name is taken and where it goes.
    auto place = m_Objects.end();
    // Example: with names a and c, the name b is not after c, so lower_bound finds c and b is
    // placed before it. The name d skips the search.
    if (!m_Objects.empty() && !(m_Objects.rbegin()->first < name)) {
        place = m_Objects.lower_bound(name);
        if (place != m_Objects.end() && place->first == name) {
            LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
            return false;
        }
    }
    // The hint is either the end or the lower bound, and both are the correct place for the name.
    m_Objects.emplace_hint(place, name, object);
    // The third characters differ, so the two prefixes cannot both match. Names starting with bb2_
    // also clear the around-Z flag.
    if (name.compare(0, 3, "bb_") == 0) {
        object->m_bBillboard = true;
    } else if (name.compare(0, 4, "bb2_") == 0) {
        object->m_bBillboard = true;
        object->m_bBillboardAroundZ = false;
    }
    if (!object->GetParent())
        m_pRoot->Link(object);
    if (object->GetType() == Object::kGeomObject) {
        auto* geom = static_cast<GeomObject*>(object);
        // Geometry without meshes adds no parts, gets no occluder set and cannot become an
        // occluder.
        if (geom->GetNumMeshes() > 0) {
            AddObjectPartsToList(m_RenderQueue, *geom);
            for (Mesh* mesh : geom->m_Meshes)
                mesh->m_pOccluderSet = m_pOccluders.get();
            // An occluder is made invisible and is left out of occlusion tests itself.
            if (name.find("Occluder") != std::string::npos) {
                m_pOccluders->AddOccluder(*geom);
                geom->m_bVisible = false;
                geom->m_bOcclusionTest = false;
            }
        }
    } else if (object->GetType() == Object::kLight) {
        AddSceneLight(*this, object);
    }
    return true;
}

void Scene::RemoveObject(Object* object)
{
    if (!object)
        return;
    // Searching by pointer walks every entry. An object that is not registered is left alone, but
    // the rest of the removal still runs.
    auto it = std::find_if(m_Objects.begin(), m_Objects.end(), [object](const auto& e) { return e.second == object; });
    if (it != m_Objects.end())
        m_Objects.erase(it);
    if (object->GetType() == Object::kGeomObject) {
        auto* geom = static_cast<GeomObject*>(object);
        RemoveObjectPartsFromList(m_RenderQueue, *geom);
        m_pOccluders->RemoveOccluder(*geom);
        m_pOctree->RemoveObject(geom);
        geom->m_pOctreeManager = nullptr;  // it may outlive the scene and its index
    } else if (object->GetType() == Object::kLight) {
        RemoveSceneLight(*this, object);
    }
    // Nothing may keep drawing from, writing into or with an object the caller may now delete.
    ForgetTuningLinks(object);
    // std::erase removes every occurrence, so the next UpdateTree does not touch the object.
    std::erase(m_SecondPass, object);
    // Once the active camera is removed, Update skips the frustum, occlusion and occluders until
    // another camera is set.
    if (object == m_pActiveCamera)
        m_pActiveCamera = nullptr;
}

void Scene::DeleteObjectTree(Object* object)
{
    // The loop walks a copy because RemoveChild changes the list. Children are deleted before
    // their parent.
    for (Object* child : std::vector<Object*>(object->m_Children)) {
        object->RemoveChild(child);
        DeleteObjectTree(child);
    }
    // The object is unregistered before it is deleted.
    RemoveObject(object);
    delete object;
}

Object* Scene::GetObject(const std::string& name, int32_t type) const
{
    auto it = m_Objects.find(name);
    // A name that maps to null counts as absent.
    if (it == m_Objects.end() || !it->second)
        return nullptr;
    // kAny accepts every type. A wrong type gives null instead of a pointer of the wrong kind.
    return type == Object::kAny || it->second->GetType() == type ? it->second : nullptr;
}

GeomObject* Scene::GetGeomObject(const std::string& name) const
{
    return static_cast<GeomObject*>(GetObject(name, Object::kGeomObject));
}

Material* Scene::GetMaterial(const std::string& name) const
{
    auto it = m_Materials.find(name);
    return it == m_Materials.end() ? nullptr : it->second;
}

void Scene::AddMaterial(Material* material)
{
    if (!material)
        return;
    Material*& slot = m_Materials[material->GetName()];
    // A different material under the same name is moved to the displaced list rather than deleted.
    // Adding the same material again changes nothing.
    if (slot && slot != material)
        m_DisplacedMaterials.emplace_back(slot);
    slot = material;
}

void Scene::AddMeshVariantPattern(const std::string& pattern)
{
    try {
        // A pattern that is not a valid regular expression is logged and skipped; the other
        // patterns still apply.
        m_MeshVariantPatterns.push_back(platform::system::MakeRegex(pattern));
    } catch (const std::regex_error& error) {
        LogPrintf(g_Log, "Error: mesh variant pattern \"%s\" is not a regular expression (%s); left out\n",
                  pattern.c_str(), error.what());
    }
}

bool Scene::MatchesMeshVariantPattern(const std::string& objectName) const
{
    // Returns false when no pattern has been added.
    return std::any_of(m_MeshVariantPatterns.begin(), m_MeshVariantPatterns.end(),
                       [&](const std::regex& pattern) { return platform::system::RegexMatch(objectName, pattern); });
}

Material* Scene::GetMaterialByIndex(uint32_t index) const
{
    // The index counts in the map's name order. Advancing is linear, so index 3 steps past three
    // entries.
    if (index >= m_Materials.size())
        return nullptr;
    auto it = m_Materials.begin();
    std::advance(it, index);
    return it->second;
}

namespace {

std::string TuningName(std::string name)
{
    // Spaces and dots become underscores so the name fits as one segment of a dotted tuning path.
    // For example, "Wall 1.001" gives "Wall_1_001".
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

}  // namespace

void Scene::RegisterMaterialTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (auto& [name, material] : m_Materials)
        material->RegisterTuning(*tuning, prefix + "Materials." + TuningName(name) + ".");
    // Example: "Scene.Materials.Bump_Rock_02.Gloss" maps to "BumpMaterials.Rock.Gloss". The lazy
    // group stops at the first underscore after "Bump_", and the last group takes what follows the
    // last dot.
    tuning->AddRedirect(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (Light* light : m_Lights)
        RegisterSceneLightTuning(*this, light, prefix + TuningName(LightName(light)) + ".", *tuning);
}

void Scene::KeepTuningLink(const void* owner, TuningControl::CLinkHandle link)
{
    // Links add up per owner and stay until ForgetTuningLinks is called for that owner or the
    // scene is destroyed.
    m_OwnedTuningLinks[owner].emplace_back(std::move(link));
}

void Scene::ForgetTuningLinks(const void* owner)
{
    m_OwnedTuningLinks.erase(owner);
}

void Scene::OnEffectUpdated(const Effect*)
{
    if (!m_pTuningControl)
        return;
    // Every linked value is refreshed first, then the materials' tuning is registered again under
    // the "Scene." prefix.
    m_pTuningControl->CallAllParameterLinks();
    RegisterMaterialTuning("Scene.", m_pTuningControl);
}

void Scene::PublishCameras()
{
    if (!m_pActiveCamera)
        return;
    // Without an active camera, the globals keep whatever they last held.
    g_pBillboardCamera = g_pEnvironmentMapCamera = g_pProjectionMapCamera = m_pActiveCamera;
}

void Scene::Render()
{
    // Update runs before the sort, so the sort keys are prepared against this frame's camera and
    // transforms.
    Update();
    const platform::d3d9::profile::ScopedPhase phase(platform::d3d9::profile::kScene);
    SortAndRenderQueue(m_RenderQueue);
}

void Scene::Update()
{
    const platform::d3d9::profile::ScopedPhase phase(platform::d3d9::profile::kUpdate);
    PublishCameras();
    UpdateTree();
    if (m_pActiveCamera) {
        m_pActiveCamera->UpdateFrustum();
        // Occlusion is updated after the camera's frustum has been refreshed for this frame.
        m_pOctree->UpdateOcclusion();
        // Occluder volumes are built for an eye: without a camera there are none to build.
        if (m_bOccludersEnabled)
            m_pOccluders->Update(*m_pActiveCamera);
    }
    ApplySceneLights(*this);
    if (m_bRenderOctreeDebug)
        m_pOctree->DrawStatistics();
}

void Scene::WalkFrame()
{
    // The list is rebuilt on every walk.
    m_SecondPass.clear();
    m_pRoot->UpdateFrame(m_SecondPass);
    m_bFrameWalked = true;
}

void Scene::UpdateTree()
{
    // Without a walk since the last update, the whole tree is updated from the root. Each walk
    // serves exactly one update, because the flag is cleared here.
    if (!m_bFrameWalked) {
        m_pRoot->Update();
        return;
    }
    m_bFrameWalked = false;
    for (Object* object : m_SecondPass) {
        // Children in the walk, so each had a parent then; one unlinked since has no world to follow.
        const Object* parent = object->GetParent();
        if (!parent)
            continue;
        if (object->m_bPreUpdateWork)
            object->PreUpdate();
        // The matrix is recomputed from the parent's current world matrix, so moves made after the
        // walk are still followed.
        object->UpdateWorldMatrix(&parent->m_WorldMatrix);
        object->Update();
    }
}

void Scene::UpdateStaticObjects(int32_t kind, int32_t depth)
{
    m_pOctree->UpdateStaticObjects(kind, depth);
}

void Scene::RemoveStaticObject(Object* object)
{
    m_pOctree->RemoveSceneObject(object);
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    m_pOctree->AddExcludedStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctree->AddExcludedStaticObject(name);
}

void Scene::DrawOctreeStatistics()
{
    m_pOctree->DrawStatistics();
}

void Scene::SetOcclusionEnabled(bool enabled)
{
    m_pOctree->SetOcclusionEnabled(enabled);
}

void Scene::UpdateOcclusion()
{
    m_pOctree->UpdateOcclusion();
}

uint32_t Scene::GetOccludedCount() const
{
    return m_pOctree->GetOccludedCount();
}

void Scene::DumpStaticObjects()
{
    m_pOctree->DumpStaticObjects();
}

void Scene::LinkOctreeTuning(TuningControl* tuning)
{
    if (!tuning)
        return;
    // A tuning text without the keys keeps culling on and the statistics off.
    tuning->Get("Octree.Enable", 1.0f);
    tuning->Get("Octree.RenderDebug", 0.0f);
    // The lambdas capture this, and their handles are the second set cleared at the start of the
    // destructor. A value above 0.5 counts as on: 1 enables culling, 0.5 does not.
    m_TuningLinks.emplace_back(
        tuning->AddParameterLink("Octree.Enable", [this](float v) { SetOcclusionEnabled(v > 0.5f); }));
    m_TuningLinks.emplace_back(
        tuning->AddParameterLink("Octree.RenderDebug", [this](float v) { m_bRenderOctreeDebug = v > 0.5f; }));
}

// Building a scene pack into the scene: texture images, materials, the environment, lights,
// geometry objects and cameras, then the hierarchy in name order.

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/Material.h"
#include "Graphics/TextureLoading.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Scene/SceneLights.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

// The pack's ".textures" directory beside it in the current directory, searched last while the
// pack loads.
class PackTextureDirectory {
public:
    explicit PackTextureDirectory(const std::string& fileName)
    {
        if (fileName.size() < 4)
            return;
        const std::string dir = fileName.substr(0, fileName.size() - 4) + ".textures";
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error))
            return;
        m_Storage = std::make_unique<Storage::CDiskStorage>(dir);
        Storage::CMainStorage::Get()->AddStorage(m_Storage.get(), false);
    }
    ~PackTextureDirectory()
    {
        if (m_Storage)
            Storage::CMainStorage::Get()->RemoveStorage(m_Storage.get());
    }
    PackTextureDirectory(const PackTextureDirectory&) = delete;
    PackTextureDirectory& operator=(const PackTextureDirectory&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_Storage;
};

struct Environment {
    bool hasAmbient = false;
    uint32_t ambient = 0;
    std::set<std::string> excluded;
};

}  // namespace

void Scene::LoadScenePack(const std::string& fileName, CLoadingProgressHandler* handler)
{
    m_Name = fileName;
    PackTextureDirectory textureDirectory(fileName);
    if (!m_PackCache.count(fileName))
        ParseScenePack(fileName);
    std::shared_ptr<ScenePack::Scene>& cached = m_PackCache[fileName];
    if (!cached) {
        LogPrintf(g_Log, "FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    // The cache lets go of the pack now; it is freed when this load ends, however it ends.
    const std::shared_ptr<ScenePack::Scene> pack = std::move(cached);
    m_PackCache.erase(fileName);

    uint32_t done = 0;
    auto progress = [&] {
        if (handler)
            handler->OnLoadingProgress(done, m_LoadItemCount);
        ++done;
    };

    const TextureImages images = IndexTextureImages(*pack);
    for (int i = 0; i < pack->textureimage_size(); ++i)
        progress();
    for (const ScenePack::Material& record : pack->material()) {
        AddMaterial(new Material(record, images, *m_Textures));
        progress();
    }

    Environment environment;
    if (pack->has_environment()) {
        const ScenePack::Environment& message = pack->environment();
        if (message.has_ambient()) {
            ScenePack::Color color = message.ambient();
            color.set_a(1.0f);
            environment.hasAmbient = true;
            environment.ambient = ScenePack::ColorToD3DColor(color);
            m_AmbientColor = environment.ambient;
        }
        const int excluded = std::min(message.ambientexcludedobject_size(), ScenePack::kMaxListEntries);
        for (int i = 0; i < excluded; ++i)
            environment.excluded.insert(message.ambientexcludedobject(i));
    }

    // Every object of the pack exists before any is linked, so a parent later in the pack is found.
    std::vector<Object*> created;
    std::vector<Light*> packLights;
    std::map<Object*, Light*> lightOfObject;
    for (const ScenePack::Light& message : pack->light()) {
        if (Light* light = CreatePackLight(message)) {
            packLights.push_back(light);
            lightOfObject[LightAsObject(light)] = light;
            created.push_back(LightAsObject(light));
        }
        progress();
    }
    for (const ScenePack::GeomObject& message : pack->geomobject()) {
        auto* object = new GeomObject(message, this);
        if (environment.hasAmbient && !environment.excluded.count(object->GetName())) {
            object->m_AmbientColor = environment.ambient;
            object->m_bAmbientOverride = true;
        }
        for (Light* light : packLights)
            if (LightExcludes(light, object->GetName())) {
                object->m_bHasExcludedLights = true;
                object->m_ExcludedLights.push_back(light);
            }
        created.push_back(object);
        progress();
    }
    for (const ScenePack::Camera& message : pack->camera()) {
        std::string reason;
        if (!Camera::IsProjectionSound(message, &reason)) {
            LogPrintf(g_Log, "ERROR: scene file %s, camera %s: %s; camera dropped\n", fileName.c_str(),
                      message.object().name().c_str(), reason.c_str());
            progress();
            continue;
        }
        auto* camera = new Camera(message);
        created.push_back(camera);
        if (!m_pActiveCamera)
            m_pActiveCamera = camera;
        progress();
    }

    // Hierarchy and registration in name order, objects of one name in pack order; a parent name
    // finds the first of them. An object whose name is taken is deleted; its children (found
    // through the pack's parent names) go to the registered object of that name.
    const auto byName = [](const Object* a, const Object* b) { return a->GetName() < b->GetName(); };
    std::stable_sort(created.begin(), created.end(), byName);
    const auto findCreated = [&created](const std::string& name) -> Object* {
        const auto first = std::lower_bound(created.begin(), created.end(), name,
                                            [](const Object* object, const std::string& n) { return object->GetName() < n; });
        return first != created.end() && (*first)->GetName() == name ? *first : nullptr;
    };
    std::vector<Object*> refused;
    for (Object* object : created) {
        Object* parent = nullptr;
        const std::string& parentName = object->GetParentName();
        if (!parentName.empty()) {
            parent = findCreated(parentName);
            if (!parent)
                parent = GetObject(parentName, Object::kAny);
        }
        if (!parent)
            parent = m_pRoot;
        if (!parent->Link(object))
            m_pRoot->Link(object);  // a parent chain that loops: logged by Link
        if (!AddObject(object))
            refused.push_back(object);
    }
    for (Object* object : refused) {
        Object* registered = GetObject(object->GetName(), Object::kAny);
        for (Object* child : std::vector<Object*>(object->m_Children))
            if (!registered || !(registered->Link(child)))
                m_pRoot->Link(child);
        if (Object* parent = object->GetParent())
            parent->RemoveChild(object);
        if (object == m_pActiveCamera)
            m_pActiveCamera = nullptr;
        // A refused light must not stay in the excluded lists of this pack's objects.
        if (auto light = lightOfObject.find(object); light != lightOfObject.end())
            for (Object* other : created)
                if (other->GetType() == Object::kGeomObject) {
                    auto& lights = static_cast<GeomObject*>(other)->m_ExcludedLights;
                    lights.erase(std::remove(lights.begin(), lights.end(), light->second), lights.end());
                }
    }
    // Only now: the loop above still reads every object of the pack.
    for (Object* object : refused)
        delete object;
    if (!m_pActiveCamera)
        for (const ScenePack::Camera& message : pack->camera())
            if (Object* camera = GetObject(message.object().name(), Object::kCamera)) {
                m_pActiveCamera = static_cast<Camera*>(camera);
                break;
            }
    m_pRoot->Update();
}
